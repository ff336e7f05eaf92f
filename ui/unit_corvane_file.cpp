#include "ui/unit_corvane_file.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "common/prompt_text.h"
#include "common/run_texts.h"
#include "common/size_text.h"
#include "engine/listed_file_check.h"
#include "engine/name_order.h"
#include "engine/recording_times.h"
#include "engine/run_list.h"
#include "engine/shared_state.h"
#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/window_messages.h"

namespace corvane::ui {

std::array<std::uint8_t, platform::kDriveSlots> DriveMap{};
std::string BackupPath;
std::unique_ptr<engine::TRunList> RunList;
std::int64_t TotalSize = 0;
std::atomic<bool> CancelRequested{false};
engine::FileEndSignal FileEnded;
std::shared_ptr<engine::TWriteFileThread> CurrentWorker;

namespace {

constexpr char kPromptCaption[] = "Prompt";

// The window font: the designed face when the machine has it, else the nearest sans face.
// The usual stand-in (DejaVu Sans) runs wider, so its condensed face is asked for.
QFont WindowFont(int pixelSize, bool bold) {
    static const bool designedFace = QFontInfo(QFont("MS Sans Serif")).family() == "MS Sans Serif";
    QFont font;
    font.setFamilies(
        {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    if (!designedFace) font.setStretch(QFont::SemiCondensed);
    return font;
}

// Controls keep their designed sizes; a caption that a wider stand-in face would cut off is
// set a pixel smaller until it fits.
void FitCaption(QWidget* control, const QString& caption, int room) {
    QFont font = control->font();
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(QString(caption).remove('&')) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    control->setFont(font);
}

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

void KeepVerdict(QTreeWidgetItem& item, const engine::ListedFileVerdict& verdict) {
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
#if defined(_WIN32)
    if (localtime_s(&tm, &t) != 0) return "unknown";
#else
    if (localtime_r(&t, &tm) == nullptr) return "unknown";
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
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
    if (!row) return verdict.empty() ? std::string("it is not a recording (left out)") : verdict;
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

// A path from Qt ("C:/x" on Windows) in the form the engine and the list use ("C:\x").
std::string NativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

// The local files among dropped URLs, in their order; folders are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = NativePath(url.toLocalFile());
        if (path.empty() || platform::DirectoryExists(path)) continue;
        paths.push_back(path);
    }
    return paths;
}

template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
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

std::string AppTitleFromPath(const std::string& programPath) {
    std::string name = platform::NamePart(programPath);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string ErrorBoxText(const std::string& text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
    return text;
}

std::string TrimName(const std::string& text) {
    return engine::TrimName(text);
}

std::string CleanFolderText(const std::string& text) {
    return engine::CleanFolderText(text);
}

void EndProcessNow() {
    std::fputs(
        "Corvane Files: the run did not stop after the window was closed (a write to the "
        "destination does not return); ending without it. The part written so far stays "
        "beside the destination.\n",
        stderr);
    std::_Exit(1);
}

TFrmCorvaneFile::TFrmCorvaneFile(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    BuildControls();
    // FormCreate.
    LV1->clear();
    RunList = std::make_unique<engine::TRunList>();
    FillDriveBox();
    handle_ = platform::RegisterWindow(
        services_.ui, [this](std::uint32_t msg, std::uintptr_t, std::intptr_t lparam) {
            if (msg == engine::WM_FILE_END) WMFileEnd(lparam);
        });
}

TFrmCorvaneFile::~TFrmCorvaneFile() {
    // The worker's host is this window: release it with the window. A worker left running
    // after the process end was asked for is not waited for again.
    if (workerAbandoned_ || StopWorkerAndWait()) CurrentWorker.reset();
    platform::UnregisterWindow(handle_);
    // FormDestroy.
    RunList.reset();
}

void TFrmCorvaneFile::BuildControls() {
    setWindowTitle("Corvane Files");
    setFont(WindowFont(11, false));
    move(244, 232);
    // 649 x 426 outside with the designed desktop's 4-pixel frame and 19-pixel caption.
    resize(641, 399);
    setPalette(QPalette(palette().color(QPalette::Button)));
    setAutoFillBackground(true);

    auto* central = new QWidget(this);
    setCentralWidget(central);

    Label1 = Place(new QLabel("Backup Path:", central), 21, 7, 108, 20);
    Label1->setFont(WindowFont(16, true));
    DiskBox = Place(new QComboBox(central), 132, 6, 157, 24);
    DiskBox->setEditable(true);
    DiskBox->setInsertPolicy(QComboBox::NoInsert);
    DiskBox->setFont(WindowFont(13, false));
    // An entry wider than the box shows from its start (its drive), not cut at the start.
    connect(DiskBox, &QComboBox::currentIndexChanged, this,
            [this] { DiskBox->lineEdit()->setCursorPosition(0); });
    Label2 = Place(new QLabel("Backup File Name:", central), 325, 7, 151, 20);
    Label2->setFont(WindowFont(16, true));
    Edit2 = Place(new QLineEdit(central), 480, 8, 145, 21);

    Panel1 = Place(new QFrame(central), 2, 40, 122, 257);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    const QFont buttonFont = WindowFont(13, true);
    Btn1 = Place(new QPushButton("&Add File", Panel1), 16, 16, 89, 25);
    Btn2 = Place(new QPushButton("Del File", Panel1), 16, 63, 89, 25);
    Btn3 = Place(new QPushButton("Corvane Files", Panel1), 16, 110, 89, 25);
    for (QPushButton* button : {Btn1, Btn2, Btn3}) {
        button->setFont(buttonFont);
        FitCaption(button, button->text(), button->width() - 6);
    }
    for (QLabel* label : {Label1, Label2}) FitCaption(label, label->text(), label->width());

    LV1 = Place(new QTreeWidget(central), 128, 40, 505, 257);
    LV1->setColumnCount(3);
    LV1->setHeaderLabels({"NAME", "PATH", "SIZE"});
    LV1->setColumnWidth(0, 150);
    LV1->setColumnWidth(1, 250);
    LV1->setColumnWidth(2, 100);
    LV1->setRootIsDecorated(false);
    LV1->setItemsExpandable(false);
    LV1->setSortingEnabled(false);
    LV1->header()->setSectionsClickable(false);
    LV1->header()->setSectionsMovable(false);
    LV1->setSelectionMode(QAbstractItemView::SingleSelection);
    LV1->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV1->setIconSize(QSize(16, 16));
    // Files dropped on the entries' area are added; the window handles the drop itself.
    LV1->viewport()->setAcceptDrops(true);
    LV1->viewport()->installEventFilter(this);

    Label3 = Place(new QLabel("Total Size:", central), 413, 308, 75, 16);
    Label3->setFont(WindowFont(13, true));
    FitCaption(Label3, Label3->text(), Label3->width());
    Edit1 = Place(new QLineEdit("0M", central), 490, 305, 145, 24);
    Edit1->setFont(WindowFont(13, false));
    Edit1->setEnabled(false);
    ProgressBar1 = Place(new QProgressBar(central), 16, 336, 513, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    CancelBtn = Place(new QPushButton("Cancel", central), 543, 333, 89, 25);

    FFile1 = menuBar()->addMenu("&File");
    AddFile = FFile1->addAction("&Add File");
    DelFile = FFile1->addAction("&Del File");
    Corvane = menuBar()->addAction("&Corvane");
    Exit1 = menuBar()->addAction("&Exit");

    connect(AddFile, &QAction::triggered, this, [this] { AddFileClick(); });
    connect(DelFile, &QAction::triggered, this, [this] { DelFileClick(); });
    connect(Corvane, &QAction::triggered, this, [this] { CorvaneClick(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
    connect(Btn2, &QPushButton::clicked, this, [this] { Btn2Click(); });
    connect(Btn3, &QPushButton::clicked, this, [this] { Btn3Click(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    setTabOrder(LV1, Btn1);
    setTabOrder(Btn1, Btn2);
    setTabOrder(Btn2, Btn3);
    setTabOrder(Btn3, DiskBox);
    setTabOrder(DiskBox, Edit1);
    setTabOrder(Edit1, ProgressBar1);
    setTabOrder(ProgressBar1, CancelBtn);
    setTabOrder(CancelBtn, Edit2);
}

void TFrmCorvaneFile::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TFrmCorvaneFile::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    // Gone from the screen at once: a write blocked on a frozen share may hold the worker
    // for a while yet, and the window must not look alive meanwhile.
    if (WorkerActive()) hide();
    // Returns once the worker has ended, or once the process end has been asked for.
    StopWorkerAndWait();
    event->accept();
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

void TFrmCorvaneFile::FormShow() {
    LV1->clear();
    TotalSize = 0;
    ProgressBar1->hide();
    ProgressBar1->setValue(0);
    Edit1->setText("0M");
    SetNameDefault();
}

void TFrmCorvaneFile::FillDriveBox() {
    DiskBox->clear();
    for (int i = 0; i < platform::kDriveSlots; ++i) {
        const platform::DriveSlot slot = services_.drives.Slot(i);
        std::string entry;
        switch (slot.type) {
            case platform::DriveType::Removable:
                entry = slot.root + "_Backup_ (Removable)";
                break;
            case platform::DriveType::Fixed:
            case platform::DriveType::Remote:
                entry = slot.root + "_Backup_";
                break;
            default:
                continue;
        }
        DriveMap[static_cast<std::size_t>(DiskBox->count())] = static_cast<std::uint8_t>(i);
        // A root of "/" (or one written with a doubled separator) gives no "//" in the entry.
        DiskBox->addItem(QString::fromStdString(CleanFolderText(entry)));
    }
    DiskBox->setCurrentIndex(DiskBox->count() >= 2 ? 1 : 0);
    DiskBox->lineEdit()->setCursorPosition(0);
    // The box keeps its designed size; its drop-down list is as wide as its longest entry.
    QAbstractItemView* list = DiskBox->view();
    const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(std::max(DiskBox->width(), list->sizeHintForColumn(0) + frame));
}

void TFrmCorvaneFile::SetNameDefault() {
    const platform::LocalDate today = services_.clock.Today();
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", today.year, today.month, today.day);
    Edit2->setText(text);
    Edit2->setFocus();
}

bool TFrmCorvaneFile::NotListed(const std::string& path) const {
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        if (LV1->topLevelItem(i)->text(1).toStdString() == path) return false;
    }
    return true;
}

bool TFrmCorvaneFile::SameAsListed(const std::string& path) const {
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        if (platform::SameFile(LV1->topLevelItem(i)->text(1).toStdString(), path)) return true;
    }
    return false;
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
            RowTip(times, i == 0, previous, item->data(0, kVerdictRole).toString().toStdString()));
        for (int column = 0; column < LV1->columnCount(); ++column) item->setToolTip(column, tip);
        previous = times;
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
    for (const std::string& path : paths) {
        // The latest run's recordings stay refused until another run starts.
        if (engine::InRunList(RunList.get(), path)) continue;
        if (!NotListed(path)) continue;
        // The same file under another name (a link, or a path through a linked folder).
        if (SameAsListed(path)) continue;
        const std::int64_t size = engine::FileSize64(path);
        auto* item =
            new QTreeWidgetItem(QStringList{QString::fromStdString(platform::NamePart(path)),
                                            QString::fromStdString(path), QString::number(size)});
        item->setIcon(0, icon);
        // Opened briefly on the run's port, which is free: no run is in progress.
        KeepVerdict(*item, engine::CheckListedFile(path));
        LV1->addTopLevelItem(item);
        TotalSize += size;
    }
    SortList();
    Edit1->setText(QString::fromStdString(common::FormatSize(TotalSize)));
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

std::string TFrmCorvaneFile::HomeFolder() const {
#if defined(_WIN32)
    // Slot 0 is drive C there; "~" is the user's profile folder, as on the command line and
    // in the Add File dialog.
    std::string root = engine::NormalizeFolder("~");
    if (root == "~") root.clear();  // no profile folder set
#else
    // Slot 0 is the home folder.
    const std::string root = services_.drives.Slot(0).root;
#endif
    return CleanFolderText(root.empty() ? NativePath(QDir::homePath()) : root);
}

std::string TFrmCorvaneFile::BackupFolder(const std::string& text) const {
    return engine::NormalizeFolder(text, HomeFolder());
}

bool TFrmCorvaneFile::CheckDestination(const std::string& text) {
    const std::string folder = BackupFolder(text);
    std::int64_t free = -1;
    const int entry = DiskBox->findText(QString::fromStdString(folder),
                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        const platform::DriveSlot slot =
            services_.drives.Slot(DriveMap[static_cast<std::size_t>(entry)]);
        free = services_.drives.FreeBytes(slot.root);
    } else {
        // A typed folder: the volume that holds it, or its nearest existing parent.
        free = engine::FreeBytesFor(services_.drives, folder);
    }
    const engine::StartRefusal refusal =
        engine::CheckStart({static_cast<std::size_t>(LV1->topLevelItemCount()), TotalSize, folder,
                            Edit2->text().toStdString(), free, platform::VolumeMissing(folder)});
    if (refusal != engine::StartRefusal::None) {
        // The designed messages have no icon; the ones added for a bad name or folder warn.
        const bool designed = refusal == engine::StartRefusal::FewerThanTwo ||
                              refusal == engine::StartRefusal::NotEnoughSpace;
        services_.dialogs.ShowMessage(
            common::StartRefusalText(
                refusal, Edit1->text().toStdString(), folder,
                CleanFolderText(HomeFolder() + platform::kPathSeparator + "_Backup_")),
            kPromptCaption,
            designed ? platform::MessageIcon::None : platform::MessageIcon::Warning);
        return false;
    }
    BackupPath = folder;
    if (engine::MakeBackupFolder(BackupPath)) return true;
    // The folder as the user typed it (a trailing separator kept), trimmed as the run uses it.
    throw CannotCreateFolder("Cannot create " + engine::TrimName(text));
}

void TFrmCorvaneFile::CorvaneClick() {
    if (running_) return;
    RereadSizes();
    const std::string folder = DiskBox->currentText().toStdString();
    try {
        if (!CheckDestination(folder)) return;
    } catch (const CannotCreateFolder& error) {
        services_.dialogs.ShowError(ErrorBoxText(error.what()), services_.appTitle);
        return;
    }
    if (!ConfirmReplace(folder)) return;
    ui::CancelRequested = false;
    StartWorker();
}

// The sizes as they stand now: a recording may have grown since it was listed (it was still
// being copied) or been swapped for another. The check and the progress use these.
void TFrmCorvaneFile::RereadSizes() {
    std::int64_t total = 0;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV1->topLevelItem(i);
        const std::int64_t size = engine::FileSize64(item->text(1).toStdString());
        item->setText(2, QString::number(size));
        total += size;
    }
    TotalSize = total;
    Edit1->setText(QString::fromStdString(common::FormatSize(TotalSize)));
}

bool TFrmCorvaneFile::ConfirmReplace(const std::string& folder) {
    const std::string dest =
        engine::FormDestPath(BackupFolder(folder), Edit2->text().toStdString());
    replaceAllowed_ = false;
    if (!platform::RegularFileExists(dest)) return true;
    if (!services_.dialogs.AskYesNo(common::ReplaceQuestionText(dest), kPromptCaption))
        return false;
    replaceAllowed_ = true;
    return true;
}

void TFrmCorvaneFile::CancelBtnClick() {
    if (ui::CancelRequested) {
        close();
        return;
    }
    ui::CancelRequested = true;
    // The run goes on to the end of the recording in hand, which may take minutes: say at
    // once that the press was taken.
    if (running_) {
        ProgressBar1->setFormat(QString::fromUtf8(common::kStoppingAfterRecordingText));
        ProgressBar1->setTextVisible(true);
    }
}

void TFrmCorvaneFile::Exit1Click() {
    close();
}

void TFrmCorvaneFile::Btn1Click() {
    if (AddFile->isEnabled()) AddFile->trigger();
}

void TFrmCorvaneFile::Btn2Click() {
    if (DelFile->isEnabled()) DelFile->trigger();
}

void TFrmCorvaneFile::Btn3Click() {
    if (Corvane->isEnabled()) Corvane->trigger();
}

void TFrmCorvaneFile::WMFileEnd(std::intptr_t lparam) {
    ui::FileEnded.Set(lparam);
}

void TFrmCorvaneFile::SetCommandsEnabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{DiskBox, Edit2, Btn1, Btn2, Btn3}) {
        control->setEnabled(enabled);
    }
    for (QAction* command : {AddFile, DelFile, Corvane}) command->setEnabled(enabled);
}

void TFrmCorvaneFile::EnterRunningState(std::int32_t progressMax) {
    {
        // The worker reads these from its own thread; the controls are disabled from here on.
        std::lock_guard<std::mutex> lock(textsMutex_);
        folderText_ = BackupFolder(DiskBox->currentText().toStdString());
        nameText_ = Edit2->text().toStdString();
    }
    running_ = true;
    progressMax_ = progressMax;
    // A range of 0..0 would show as a busy bar; the position still never passes progressMax.
    ProgressBar1->setRange(0, std::max(progressMax, 1));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    CancelBtn->show();
    SetCommandsEnabled(false);
}

void TFrmCorvaneFile::StepProgress() {
    ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, progressMax_));
}

void TFrmCorvaneFile::FinishRun(const engine::RunOutcome& outcome) {
    ProgressBar1->hide();
    ProgressBar1->setTextVisible(false);
    ProgressBar1->resetFormat();
    SetCommandsEnabled(true);
    running_ = false;
    // The window is closing: nobody is left to read a report.
    if (closing_ || outcome.status == engine::RunStatus::Stopped) return;

    const auto show = [this](const std::string& text, platform::MessageIcon icon) {
        services_.dialogs.ShowMessage(text, kPromptCaption, icon);
    };
    if (ui::CancelRequested) {
        show("Break the Corvane Files!!", platform::MessageIcon::None);
        // A cancelled run that also failed still says so: the file may be broken. Either way
        // the user learns which file holds what was written.
        if (outcome.status != engine::RunStatus::Complete) {
            ReportFailure(outcome);
        } else {
            show(common::OnDiskText(outcome), platform::MessageIcon::None);
        }
        return;
    }
    if (outcome.status == engine::RunStatus::Complete) {
        // Notes (a header that named another codec than its stream) follow the designed words.
        show(common::kRunOkText + common::NotesText(outcome), platform::MessageIcon::None);
        FormShow();
        return;
    }
    ReportFailure(outcome);
}

void TFrmCorvaneFile::ReportFailure(const engine::RunOutcome& outcome) {
    std::string text = common::FailureText(outcome);
    if (text.empty()) return;
    if (outcome.status == engine::RunStatus::Incomplete)
        text += "\n\nThe list is kept so you can act on it.";
    services_.dialogs.ShowMessage(text, kPromptCaption, platform::MessageIcon::Warning);
}

std::int64_t TFrmCorvaneFile::ListedTotal() const {
    return TotalSize;
}

engine::TRunList& TFrmCorvaneFile::RunListToBuild() {
    if (!RunList) RunList = std::make_unique<engine::TRunList>();
    return *RunList;
}

bool TFrmCorvaneFile::CancelRequested() const {
    return ui::CancelRequested.load();
}

engine::FileEndSignal& TFrmCorvaneFile::FileEnded() {
    return ui::FileEnded;
}

int TFrmCorvaneFile::PauseMs() const {
    // The worker asks once, as its run starts: a change to the settings file applies from the
    // next run on.
    return common::ReadPauseMs();
}

std::vector<engine::ListEntry> TFrmCorvaneFile::ListEntries() const {
    std::vector<engine::ListEntry> entries;
    for (int i = 0; i < LV1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = LV1->topLevelItem(i);
        entries.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    return entries;
}

std::string TFrmCorvaneFile::FolderText() const {
    std::lock_guard<std::mutex> lock(textsMutex_);
    return folderText_;
}

std::string TFrmCorvaneFile::NameText() const {
    std::lock_guard<std::mutex> lock(textsMutex_);
    return nameText_;
}

bool TFrmCorvaneFile::WorkerActive() const {
    return CurrentWorker && !CurrentWorker->Finished();
}

void TFrmCorvaneFile::StartWorker() {
    // A run exists from here until FinishRun, so a second start cannot slip in before the
    // worker's preparation has disabled the commands.
    running_ = true;
    CurrentWorker = engine::StartRun(*this, services_.sleeper);
}

std::uint64_t TFrmCorvaneFile::NowMs() const {
    return services_.monotonicMs ? services_.monotonicMs() : services_.sleeper.NowMs();
}

bool TFrmCorvaneFile::StopWorkerAndWait() {
    const auto worker = CurrentWorker;
    if (!worker) return true;
    if (!worker->Finished()) {
        worker->RequestStop();
        // The worker and the library's thread wait in calls only this thread can run, so keep
        // serving them until the worker has ended instead of blocking in Join. A stop is
        // honoured within one chunk or frame, unless a write never returns.
        const std::uint64_t start = NowMs();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (worker->Finished() || NowMs() - start >= kStopWaitMs) loop.quit();
        });
        poll.start(10);
        loop.exec();
        if (!worker->Finished()) {
            // Waiting on would keep the window and the process alive for good. The written
            // part stays as it is.
            workerAbandoned_ = true;
            // Never released, not even at exit: releasing it would wait for it.
            static auto* abandoned = new std::vector<std::shared_ptr<engine::TWriteFileThread>>;
            abandoned->push_back(worker);
            if (services_.endProcess) {
                services_.endProcess();
            } else {
                EndProcessNow();
            }
            return false;
        }
    }
    worker->Join();
    return true;
}

}  // namespace corvane::ui
