#pragma once
// What a front end may see of a run's bytes as they pass, to compute checksums without reading
// any file again.
#include <cstddef>
#include <cstdint>

namespace corvane::engine {

class ByteTap {
  public:
    virtual ~ByteTap() = default;
    // Bytes of recording `index` (run-list order) at `offset` of its file, as the run read
    // them: by the worker for the recording it copies, on the library's thread for one it
    // replays. Each recording's bytes come in file order, from one thread at a time.
    virtual void SourceRead(std::size_t index, std::int64_t offset, const void* data,
                            std::size_t size) = 0;
    // Bytes appended to the joined file, in file order.
    virtual void Written(const void* data, std::size_t size) = 0;
};

}  // namespace corvane::engine
