#include <sys/stat.h>

#include <string>

#include "platform/drives.h"

namespace corvane::platform {

namespace {

bool DeviceOf(const std::string& path, dev_t& device) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    device = info.st_dev;
    return true;
}

bool Within(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

}  // namespace

bool VolumeMissing(const std::string& folder) {
    std::string probe = folder;
    dev_t probeDevice = 0;
    while (!DeviceOf(probe, probeDevice)) {
        const std::size_t cut = probe.find_last_of('/');
        if (cut == std::string::npos || probe.size() <= 1) return false;
        probe = cut == 0 ? "/" : probe.substr(0, cut);
    }
    // A stick's folder under /media/USER while the stick is away: the nearest existing
    // parent is the media folder's own file system, and the folder would land on it.
    // A media folder that is a mount point of its own (its parent is on another volume)
    // holds the folder itself.
    for (const std::string media : {"/run/media", "/media", "/mnt"}) {
        dev_t mediaDevice = 0;
        dev_t parentDevice = 0;
        if (!Within(probe, media) || !DeviceOf(media, mediaDevice)) continue;
        const std::string parent = media.substr(0, media.find_last_of('/'));
        if (!DeviceOf(parent.empty() ? "/" : parent, parentDevice)) return false;
        return mediaDevice == probeDevice && mediaDevice == parentDevice;
    }
    return false;
}

}  // namespace corvane::platform
