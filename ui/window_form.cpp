// The designed form: the controls with their geometry, fonts and captions, the menus, the
// commands' wiring, and what the form shows when it opens.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

#include "common/mp4_setting.h"
#include "ui/unit_corvane_file.h"

namespace corvane::ui {

namespace {

// The window font: the designed face when the machine has it, else the nearest sans face.
// The usual stand-in (DejaVu Sans) runs wider, so its condensed face is asked for.
QFont WindowFont(int pixelSize, bool bold) {
    // QFontInfo reports the face the machine really uses, so the names match only when the
    // designed face is installed. The static keeps that answer after the first call.
    static const bool designedFace = QFontInfo(QFont("MS Sans Serif")).family() == "MS Sans Serif";
    QFont font;
    font.setFamilies(
        {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    // The size is in pixels because the controls' geometry is fixed in pixels, and FitCaption
    // counts down in the same unit.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    if (!designedFace) font.setStretch(QFont::SemiCondensed);
    return font;
}

// Controls keep their designed sizes; a caption that a wider stand-in face would cut off is
// set a pixel smaller until it fits.
void FitCaption(QWidget* control, const QString& caption, int room) {
    // Works on a copy and sets it once at the end. The control needs a pixel-sized font
    // beforehand: for a point-sized one pixelSize() is -1 and the loop ends at once. The "&" is
    // left out of the measurement because it only marks the shortcut letter. At 8 pixels the loop
    // stops even if the caption is still too wide.
    QFont font = control->font();
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(QString(caption).remove('&')) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    control->setFont(font);
}

// The drop-down's entries at the designed item height.
class FixedHeightDelegate final : public QStyledItemDelegate {
  public:
    FixedHeightDelegate(int height, QObject* parent)
        : QStyledItemDelegate(parent), height_(height) {}
    // Only the height is replaced. The width still comes from the entry's text, and FillDriveBox
    // relies on it to size the drop-down.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

  private:
    int height_;
};

constexpr int kDiskBoxItemHeight = 16;

// Returns the widget under its own type, so creating, placing and storing it fit in one statement.
// The coordinates are relative to the parent given to the constructor.
template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

}  // namespace

// The order matters: BuildButtonPanel also fits the labels made by BuildPathRow, and
// ConnectCommands and SetTabOrder use controls and actions that must exist by then.
void TFrmCorvaneFile::BuildControls() {
    setWindowTitle("Corvane Files");
    // Children without a font of their own, such as Edit2, LV1 and CancelBtn, inherit this one.
    setFont(WindowFont(11, false));
    move(244, 232);
    // 649 x 426 outside with the designed desktop's 4-pixel frame and 19-pixel caption.
    resize(641, 399);
    setPalette(QPalette(palette().color(QPalette::Button)));
    setAutoFillBackground(true);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    BuildPathRow(central);
    BuildButtonPanel(central);
    BuildList(central);
    BuildTotalAndProgress(central);
    BuildMenus();
    ConnectCommands();
    SetTabOrder();
}

void TFrmCorvaneFile::BuildPathRow(QWidget* central) {
    Label1 = Place(new QLabel("Backup Path:", central), 21, 7, 108, 20);
    Label1->setFont(WindowFont(16, true));
    DiskBox = Place(new QComboBox(central), 132, 6, 157, 24);
    // Being editable gives the box the line edit that the handler below and FillDriveBox use
    // without a check. NoInsert keeps typed folders out of the entries, so the entry numbers stay
    // in step with DriveMap.
    DiskBox->setEditable(true);
    DiskBox->setInsertPolicy(QComboBox::NoInsert);
    DiskBox->setFont(WindowFont(13, false));
    // The box does not take ownership of a delegate, so DiskBox is passed as its parent to have it
    // deleted along with the box.
    DiskBox->setItemDelegate(new FixedHeightDelegate(kDiskBoxItemHeight, DiskBox));
    // An entry wider than the box shows from its start (its drive), not cut at the start.
    connect(DiskBox, &QComboBox::currentIndexChanged, this,
            [this] { DiskBox->lineEdit()->setCursorPosition(0); });
    Label2 = Place(new QLabel("Backup File Name:", central), 325, 7, 151, 20);
    Label2->setFont(WindowFont(16, true));
    Edit2 = Place(new QLineEdit(central), 480, 8, 145, 21);
}

void TFrmCorvaneFile::BuildButtonPanel(QWidget* central) {
    Panel1 = Place(new QFrame(central), 2, 40, 122, 257);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    const QFont buttonFont = WindowFont(13, true);
    Btn1 = Place(new QPushButton("&Add File", Panel1), 16, 16, 89, 25);
    Btn2 = Place(new QPushButton("Del File", Panel1), 16, 63, 89, 25);
    Btn3 = Place(new QPushButton("Corvane Files", Panel1), 16, 110, 89, 25);
    for (QPushButton* button : {Btn1, Btn2, Btn3}) {
        button->setFont(buttonFont);
        // Six pixels are kept free for the button's edges: a caption on an 89-pixel button has to
        // fit in 83.
        FitCaption(button, button->text(), button->width() - 6);
    }
    for (QLabel* label : {Label1, Label2}) FitCaption(label, label->text(), label->width());
}

void TFrmCorvaneFile::BuildList(QWidget* central) {
    LV1 = Place(new QTreeWidget(central), 128, 40, 505, 257);
    LV1->setColumnCount(3);
    LV1->setHeaderLabels({"NAME", "PATH", "SIZE"});
    LV1->setColumnWidth(0, 150);
    LV1->setColumnWidth(1, 250);
    LV1->setColumnWidth(2, 100);
    LV1->setRootIsDecorated(false);
    LV1->setItemsExpandable(false);
    // With Qt's sorting off and the header not clickable, the user cannot reorder the rows. That
    // matters because each tooltip gives the gap to the row above.
    LV1->setSortingEnabled(false);
    LV1->header()->setSectionsClickable(false);
    LV1->header()->setSectionsMovable(false);
    LV1->setSelectionMode(QAbstractItemView::SingleSelection);
    LV1->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV1->setIconSize(QSize(16, 16));
    // Files dropped on the entries' area are added; the window handles the drop itself.
    LV1->viewport()->setAcceptDrops(true);
    // A scroll area's drag and drop events arrive at its viewport, so the filter sits there and
    // eventFilter gets the viewport, not LV1, as the watched object.
    LV1->viewport()->installEventFilter(this);
}

void TFrmCorvaneFile::BuildTotalAndProgress(QWidget* central) {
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
}

void TFrmCorvaneFile::BuildMenus() {
    FFile1 = menuBar()->addMenu("&File");
    AddFile = FFile1->addAction("&Add File");
    DelFile = FFile1->addAction("&Del File");
    CorvaneMenu = menuBar()->addMenu("&Corvane");
    Corvane = CorvaneMenu->addAction("&Join the recordings");
    CorvaneMenu->addSeparator();
    TimelineItem = CorvaneMenu->addAction("&Timeline");
    HandOverReport = CorvaneMenu->addAction("Write a hand-over &report");
    HandOverReport->setCheckable(true);
    LoadHandOverSetting();
    // Whether a run also makes a standard MP4 (kept in the settings file).
    SaveMp4 = CorvaneMenu->addAction("Also save a standard MP4");
    SaveMp4->setCheckable(true);
    // Set before ConnectCommands connects toggled, so restoring the setting does not write it
    // straight back.
    SaveMp4->setChecked(common::ReadSaveMp4());
    Exit1 = menuBar()->addAction("&Exit");
}

void TFrmCorvaneFile::ConnectCommands() {
    connect(AddFile, &QAction::triggered, this, [this] { AddFileClick(); });
    connect(DelFile, &QAction::triggered, this, [this] { DelFileClick(); });
    connect(Corvane, &QAction::triggered, this, [this] { CorvaneClick(); });
    connect(SaveMp4, &QAction::toggled, this, [](bool save) { common::WriteSaveMp4(save); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(TimelineItem, &QAction::triggered, this, [this] { ShowTimeline(); });
    connect(HandOverReport, &QAction::toggled, this, [this](bool on) { KeepHandOverSetting(on); });
    connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
    connect(Btn2, &QPushButton::clicked, this, [this] { Btn2Click(); });
    connect(Btn3, &QPushButton::clicked, this, [this] { Btn3Click(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

// Each call puts its second control right after its first, so the calls must follow the chain from
// LV1 to Edit2. Tab passes over controls that are disabled or hidden at the time, such as Edit1.
void TFrmCorvaneFile::SetTabOrder() {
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
    // Show events also come when the window is shown again, for instance after being minimized.
    // Without the flag, FormShow would then empty the user's list.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TFrmCorvaneFile::FormShow() {
    // The reader must already have been made when the window is first shown, as it is used here
    // without a check.
    verdicts_->Drop();
    LV1->clear();
    // Listed follows the list's rows, so it is brought up to date right after they are cleared.
    SyncListed();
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
                // Leaves the switch and goes on to the next slot, so a drive of another type gets
                // neither an entry nor a place in DriveMap.
                continue;
        }
        // Before the entry is added, count() is the index it will get, so this must come before
        // addItem. If slots 0, 2 and 3 are usable, DriveMap begins 0, 2, 3.
        DriveMap[static_cast<std::size_t>(DiskBox->count())] = static_cast<std::uint8_t>(i);
        // A root of "/" (or one written with a doubled separator) gives no "//" in the entry.
        DiskBox->addItem(QString::fromStdString(CleanFolderText(entry)));
    }
    // Prefers the second entry when there is one. In an empty box index 0 does not exist and
    // nothing is selected.
    DiskBox->setCurrentIndex(DiskBox->count() >= 2 ? 1 : 0);
    // Needed besides the handler in BuildPathRow: with a single entry, addItem has already
    // selected it, so the index does not change and no signal comes.
    DiskBox->lineEdit()->setCursorPosition(0);
    // The box keeps its designed size; its drop-down list is as wide as its longest entry.
    QAbstractItemView* list = DiskBox->view();
    const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(std::max(DiskBox->width(), list->sizeHintForColumn(0) + frame));
}

void TFrmCorvaneFile::SetNameDefault() {
    const platform::LocalDate today = services_.clock.Today();
    char text[16];
    // Zero padding gives month 3 as "03", so names sort by day. Eight digits and the terminator
    // fit in the 16 bytes.
    std::snprintf(text, sizeof text, "%04d%02d%02d", today.year, today.month, today.day);
    Edit2->setText(text);
    Edit2->setFocus();
}

void TFrmCorvaneFile::SetCommandsEnabled(bool enabled) {
    // CancelBtn is left out, so this never disables it. The list type is spelled out because the
    // controls have different classes.
    for (QWidget* control : std::initializer_list<QWidget*>{DiskBox, Edit2, Btn1, Btn2, Btn3}) {
        control->setEnabled(enabled);
    }
    // The actions are switched too, since the menu reaches them without the buttons and the button
    // handlers test them.
    for (QAction* command : {AddFile, DelFile, Corvane}) command->setEnabled(enabled);
}

void TFrmCorvaneFile::Exit1Click() {
    // Goes through closeEvent, just as the window's own close button does.
    close();
}

void TFrmCorvaneFile::Btn1Click() {
    // The button triggers the menu action instead of calling AddFileClick itself, so both ways
    // share one connection and one enabled state. Btn2Click and Btn3Click work the same way.
    if (AddFile->isEnabled()) AddFile->trigger();
}

void TFrmCorvaneFile::Btn2Click() {
    if (DelFile->isEnabled()) DelFile->trigger();
}

void TFrmCorvaneFile::Btn3Click() {
    if (Corvane->isEnabled()) Corvane->trigger();
}

}  // namespace corvane::ui
