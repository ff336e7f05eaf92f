// The recording list: adding (Add File and drops), refusals, deleting, the order, each row's
// tooltip, and the total size.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/date_text.h"
#include "common/run_texts.h"
#include "common/size_text.h"
#include "engine/listed_file_check.h"
#include "engine/name_order.h"
#include "engine/recording_times.h"
#include "engine/run_list.h"
#include "engine/start_checks.h"
#include "platform/calendar_time.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/qt/qt_path.h"
#include "ui/unit_corvane_file.h"
#include "ui/window_shared.h"

namespace corvane::ui {

namespace {

// The entry icon: a small page with a folded corner.
QIcon FileIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QPolygon page(
        {QPoint(2, 0), QPoint(10, 0), QPoint(14, 4), QPoint(14, 15), QPoint(2, 15)});
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(Qt::white);
    painter.drawPolygon(page);
    painter.setBrush(QColor(192, 192, 192));
    painter.drawPolygon(QPolygon({QPoint(10, 0), QPoint(10, 4), QPoint(14, 4)}));
    painter.setPen(QColor(0, 0, 160));
    for (int y = 6; y <= 12; y += 2) painter.drawLine(4, y, 12, y);
    return QIcon(pixmap);
}

// What a list entry keeps of its recording, on its caption: whether the library opened it,
// and its start (µs since 1970) and duration (ms) where known.
constexpr int kIsRecordingRole = Qt::UserRole;
constexpr int kStartUsRole = Qt::UserRole + 1;
constexpr int kDurationMsRole = Qt::UserRole + 2;
// The engine's verdict on the file, as the run would give it: why it is left out, or what to
// tell of a recording that is joined.
constexpr int kVerdictRole = Qt::UserRole + 3;
// The path's own bytes: the PATH text shows it as Qt can (a name that is not UTF-8 with
// U+FFFD in it), while the run, the checks and the sizes need the file itself.
constexpr int kPathRole = Qt::UserRole + 4;
// False from the row's listing until its verdict has come from the reader thread.
constexpr int kReadRole = Qt::UserRole + 5;

std::string ItemPath(const QTreeWidgetItem& item) {
    return item.data(1, kPathRole).toByteArray().toStdString();
}

bool IsRead(const QTreeWidgetItem& item) {
    return item.data(0, kReadRole).toBool();
}

void KeepVerdict(QTreeWidgetItem& item, const engine::ListedFileVerdict& verdict) {
    item.setData(0, kReadRole, true);
    const std::optional<common::RecordingIssue>& told =
        verdict.problem ? verdict.problem : verdict.note;
    if (told) item.setData(0, kVerdictRole, QString::fromStdString(common::IssueText(*told)));
    const std::optional<engine::RecordingTimes>& times =
        verdict.problem ? std::optional<engine::RecordingTimes>() : verdict.times;
    item.setData(0, kIsRecordingRole, times.has_value());
    if (times && times->startUs)
        item.setData(0, kStartUsRole, QVariant::fromValue<qint64>(*times->startUs));
    if (times && times->durationMs)
        item.setData(0, kDurationMsRole, QVariant::fromValue<uint>(*times->durationMs));
}

std::optional<engine::RecordingTimes> KeptTimes(const QTreeWidgetItem& item) {
    if (!item.data(0, kIsRecordingRole).toBool()) return std::nullopt;
    engine::RecordingTimes times;
    if (const QVariant start = item.data(0, kStartUsRole); start.isValid())
        times.startUs = start.toLongLong();
    if (const QVariant duration = item.data(0, kDurationMsRole); duration.isValid())
        times.durationMs = duration.toUInt();
    return times;
}

// "2024-03-15 12:00:00" in the machine's local time.
std::string LocalTimeText(std::int64_t us) {
    const std::time_t t = static_cast<std::time_t>(us / 1'000'000);
    std::tm tm{};
    if (!platform::ToLocalCalendar(t, tm)) return "unknown";
    return common::DateTimeText(tm);
}

// Tenths of a second as "4.0 s".
std::string TenthsText(long long tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// A row's tooltip; `previous` is the row above (empty when it is no recording), `first` tells
// there is none; `verdict` the engine's words on the file, when it has some.
std::string RowTip(const std::optional<engine::RecordingTimes>& row, bool first,
                   const std::optional<engine::RecordingTimes>& previous,
                   const std::string& verdict) {
    if (!row)
        return verdict.empty() ? common::ProblemText(common::RecordingProblem::NotRecording)
                               : verdict;
    std::string tip = verdict.empty() ? std::string() : verdict + "\n";
    tip += "Start: " + (row->startUs ? LocalTimeText(*row->startUs) : "unknown");
    tip +=
        "\nDuration: " + (row->durationMs ? TenthsText((*row->durationMs + 50) / 100) : "unknown");
    if (first) return tip;
    const std::optional<double> gap = previous ? engine::GapSeconds(*previous, *row) : std::nullopt;
    if (!gap) return tip + "\nGap to the previous: unknown";
    // An overlap that rounds to nothing reads as no gap.
    const long long tenths = std::llround(*gap * 10);
    if (tenths < 0) return tip + "\nOverlap with the previous: " + TenthsText(-tenths);
    return tip + "\nGap to the previous: " + TenthsText(tenths);
}

// The local files among dropped URLs, in their order; folders are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = platform::PathFromUrl(url);
        if (path.empty() || platform::DirectoryExists(path)) continue;
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

int CompareText(const std::string& a, const std::string& b) {
    return engine::CompareText(a, b);
}

int CompareByText(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) {
    // Tree column 0 is the caption, tree column n the sub-item n - 1.
    const int treeColumn = column < 1 ? 0 : column;
    return CompareText(a.text(treeColumn).toStdString(), b.text(treeColumn).toStdString());
}

bool TFrmCorvaneFile::eventFilter(QObject* watched, QEvent* event) {
    if (watched != LV1->viewport()) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent is a QDragMoveEvent. Refused while Add File is unavailable.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (AddFile->isEnabled() && !DroppedFiles(drag->mimeData()).empty()) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::vector<std::string> paths = DroppedFiles(drop->mimeData());
            // A run may have started since the drag entered.
            if (!AddFile->isEnabled() || paths.empty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            AddPaths(paths);
            return true;
        }
        default:
            return QMainWindow::eventFilter(watched, event);
    }
}

void TFrmCorvaneFile::AddFileClick() {
    platform::OpenFileRequest request;
    request.filterName = "*.mp4";
    request.filterPattern = "*.mp4";
    request.initialFolder = platform::ResolveDriveFolder("d:", services_.drives);
    request.multiSelect = true;
    const auto picked = services_.dialogs.OpenFiles(request);
    if (!picked) return;
    AddPaths(*picked);
}

void TFrmCorvaneFile::AddPaths(const std::vector<std::string>& paths) {
    if (running_) return;
    static const QIcon icon = FileIcon();
    // What is listed, by path and by file, looked at once: a day of recordings added to a
    // long list costs its length, not the product of the two.
    std::unordered_set<std::string> listedPaths;
    std::unordered_set<platform::FileKey, platform::FileKeyHash> listedFiles;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        const std::string listed = ItemPath(*LV1->topLevelItem(i));
        listedPaths.insert(listed);
        if (const auto key = platform::FileKeyOf(listed)) listedFiles.insert(*key);
    }
    const std::unordered_set<std::string> ran = RunListPaths();
    std::vector<std::string> added;
    for (const std::string& path : paths) {
        // The latest run's recordings stay refused until another run starts.
        if (ran.count(path) != 0) continue;
        if (!listedPaths.insert(path).second) continue;
        // The same file under another name (a link, or a path through a linked folder).
        const std::optional<platform::FileKey> key = platform::FileKeyOf(path);
        if (key && !listedFiles.insert(*key).second) continue;
        const std::int64_t size = engine::FileSize64(path);
        auto* item =
            new QTreeWidgetItem(QStringList{QString::fromStdString(platform::NamePart(path)),
                                            QString::fromStdString(path), QString::number(size)});
        item->setIcon(0, icon);
        item->setData(1, kPathRole, QByteArray::fromStdString(path));
        item->setData(0, kReadRole, false);
        LV1->addTopLevelItem(item);
        TotalSize += size;
        added.push_back(path);
    }
    // The contents are read off the UI thread; each row's tooltip fills in as they come.
    verdicts_->Add(added);
    SortList();
    Edit1->setText(QString::fromStdString(common::FormatSize(TotalSize)));
}

std::unordered_set<std::string> TFrmCorvaneFile::RunListPaths() const {
    std::unordered_set<std::string> paths;
    if (Run.RunList) {
        for (const engine::TAddCorvaneFile& record : *Run.RunList) paths.insert(record.FilePath);
    }
    return paths;
}

std::size_t TFrmCorvaneFile::VerdictsPending() const {
    return verdicts_->Pending();
}

void TFrmCorvaneFile::ApplyVerdicts(engine::VerdictReader::Batch batch) {
    std::unordered_map<std::string, QTreeWidgetItem*> rows;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV1->topLevelItem(i);
        if (!IsRead(*item)) rows.emplace(ItemPath(*item), item);
    }
    bool changed = false;
    for (const auto& [path, verdict] : batch) {
        // A row deleted, or a list reset by a run, since its file was queued: nothing to fill.
        const auto row = rows.find(path);
        if (row == rows.end()) continue;
        KeepVerdict(*row->second, verdict);
        changed = true;
    }
    if (changed) UpdateRowTips();
}

void TFrmCorvaneFile::DelFileClick() {
    const QList<QTreeWidgetItem*> selected = LV1->selectedItems();
    if (LV1->topLevelItemCount() == 0 || selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    const std::int64_t size = item->text(2).toLongLong();
    delete item;
    TotalSize -= size;
    Edit1->setText(QString::fromStdString(common::FormatSize(TotalSize)));
    UpdateRowTips();
}

bool TFrmCorvaneFile::NotListed(const std::string& path) const {
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        if (ItemPath(*LV1->topLevelItem(i)) == path) return false;
    }
    return true;
}

void TFrmCorvaneFile::SortList() {
    // Taking the entries out drops the selection; the selected entry stays selected.
    const QList<QTreeWidgetItem*> selected = LV1->selectedItems();
    std::vector<QTreeWidgetItem*> items;
    while (LV1->topLevelItemCount() > 0) items.push_back(LV1->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return CompareByText(*a, *b, 0) < 0;
    });
    for (QTreeWidgetItem* item : items) LV1->addTopLevelItem(item);
    if (!selected.isEmpty()) LV1->setCurrentItem(selected.front());
    UpdateRowTips();
}

void TFrmCorvaneFile::UpdateRowTips() {
    std::optional<engine::RecordingTimes> previous;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV1->topLevelItem(i);
        const std::optional<engine::RecordingTimes> times = KeptTimes(*item);
        const QString tip = QString::fromStdString(
            !IsRead(*item) ? std::string(common::kReadingRecordingText)
                           : RowTip(times, i == 0, previous,
                                    item->data(0, kVerdictRole).toString().toStdString()));
        for (int column = 0; column < LV1->columnCount(); ++column) item->setToolTip(column, tip);
        previous = times;
    }
    SyncListed();
}

// The sizes as they stand now: a recording may have grown since it was listed (it was still
// being copied) or been swapped for another. The check and the progress use these.
void TFrmCorvaneFile::RereadSizes() {
    std::int64_t total = 0;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV1->topLevelItem(i);
        const std::int64_t size = engine::FileSize64(ItemPath(*item));
        item->setText(2, QString::number(size));
        total += size;
    }
    TotalSize = total;
    Edit1->setText(QString::fromStdString(common::FormatSize(TotalSize)));
}

void TFrmCorvaneFile::SyncListed() {
    std::vector<ListedRecording> rows;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem& item = *LV1->topLevelItem(i);
        rows.push_back({item.text(0).toStdString(), item.text(1).toStdString(),
                        item.text(2).toLongLong(), KeptTimes(item),
                        item.data(0, kVerdictRole).toString().toStdString(), IsRead(item)});
    }
    Listed.Reset(std::move(rows));
}

std::vector<engine::ListEntry> TFrmCorvaneFile::ListEntries() const {
    if (parts_) return PartEntries();
    std::vector<engine::ListEntry> entries;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = LV1->topLevelItem(i);
        const std::string path = ItemPath(*item);
        entries.push_back({platform::NamePart(path), path});
    }
    return entries;
}

std::int64_t TFrmCorvaneFile::ListedTotal() const {
    if (parts_) return parts_->Part().estimate;
    return TotalSize;
}

}  // namespace corvane::ui
