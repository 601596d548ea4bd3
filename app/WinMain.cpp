/*
 * The program's main window, a fixed 786×522 form whose controls, menus and tooltips are built in
 * code at absolute positions. The constructor builds the controls before loading the player
 * libraries, then creates the batch, preview and job-list helpers last. FormShow runs on each
 * non-spontaneous show, reloads stored settings and restores the job list. Files enter through
 * AddFiles, which probes each one with a CCAVC task. RefreshDestinations recomputes output names
 * whenever rows, checks, the output folder or the format change, and closeEvent stops playback and
 * any running batch before the list is torn down.
 */
#include "app/WinMain.h"

#include "app/WinDirectory.h"
#include "app/gui/MainBatch.h"
#include "app/gui/MainJobList.h"
#include "app/gui/MainPreview.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFrame>
#include <QMenuBar>
#include <QDirIterator>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include "settings/GlobalUnit.h"
#include "settings/Settings.h"
#include "app/gui/Application.h"
#include "guikit/Icons.h"
#include "guikit/PlayerSurface.h"
#include "guikit/Skins.h"
#include "batch/DestinationName.h"
#include "edit/JobRecord.h"
#include "batch/gui/FilesList.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "probe/AVProbe.h"
#include "profiles/FormatFile.h"
#include "profiles/WinSettings.h"
#include "profiles/gui/ParameterGroups.h"
#include "profiles/gui/PickerList.h"

namespace vexlo::gui {

namespace {

constexpr int kWindowWidth = 786;
constexpr int kWindowHeight = 522;
// Height caps handed to PickerHeight: the smaller one after the format list is refilled, the
// larger one when the user opens or clicks the picker.
constexpr int kPickerCapFilled = 362;
constexpr int kPickerCapOpened = 386;

// Each entry holds a description and semicolon-separated patterns. MediaPatterns reads entries 1
// and 2 by index, so those two must stay the video and audio lists.
const char* const kOpenFilters[][2] = {
    {"All Supported Media", nullptr},  // the two lists below together
    {"All Supported Video Formats",
     "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*."
     "RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;"},
    {"All Supported Audio Formats",
     "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;"
     "*.AC3;*.DTS;"},
    {"AVI files (*.avi)", "*.avi"},
    {"MPEG4 files (*.mp4)", "*.mp4"},
    {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
    {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
    {"Itunes Video files (*.m4v)", "*.m4v"},
    {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
    {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
    {"Video CD files (*.dat)", "*.dat"},
    {"Quick Time files (*.mov)", "*.mov"},
    {"Flash Video files (*.flv)", "*.flv"},
    {"Matroska Video files (*.mkv)", "*.mkv"},
    {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
    {"Animated GIF files (*.gif)", "*.gif"},
    {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
    {"DVD video object files (*.vob)", "*.vob"},
    {"MPEG-1 Video files (*.mpv)", "*.mpv"},
    {"Video Transport Stream files (*.ts)", "*.ts"},
    {"TP Video files (*.tp)", "*.tp"},
    {"Maceomeida Flash files (*.swf)", "*.swf"},
    {"MP3 Audio files (*.mp3)", "*.mp3"},
    {"Advanced Audio Coding files (*.aac)", "*.aac"},
    {"Monkey's Audio files (*.ape)", "*.ape"},
    {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
    {"Windows Media Audio files (*.wma)", "*.wma"},
    {"MusePack Audio files (*.mpc)", "*.mpc"},
    {"MPEG Audio files (*.mpa)", "*.mpa"},
    {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
    {"Matroska Audio files (*.mka)", "*.mka"},
    {"DTS Audio files (*.dts)", "*.dts"},
    {"Audio Codec 3 files (*.ac3)", "*.ac3"},
    {"Speex Audio files (*.spx)", "*.spx"},
    {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
    {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
    {"All files (*.*)", "*"},
};

// Splits on ';', dropping the empty piece after a trailing ';' and any repeated pattern: the audio
// list names *.OGG twice and yields it once.
QStringList PatternsOf(const char* list) {
    QStringList patterns = QString(list).split(';', Qt::SkipEmptyParts);
    patterns.removeDuplicates();
    return patterns;
}

}  // namespace

// The video patterns followed by the audio patterns, with a pattern present in both kept once.
// Used by the combined filter and by the folder search for dropped paths.
QStringList MediaPatterns() {
    QStringList patterns = PatternsOf(kOpenFilters[1][1]) + PatternsOf(kOpenFilters[2][1]);
    patterns.removeDuplicates();
    return patterns;
}

namespace {

// The filters in the dialog's own form: "description (patterns)".
QStringList OpenFilterList() {
    QStringList filters;
    for (const auto& f : kOpenFilters)
        filters << QString("%1 (%2)").arg(f[0], (f[1] ? PatternsOf(f[1]) : MediaPatterns()).join(' '));
    return filters;
}

// Every media file under the dropped paths, folders searched through, in name order.
QStringList MediaFilesIn(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        // A dropped file is passed on whatever its type; AddFiles probes it and lists it as not
        // added if the probe fails.
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        QStringList found;
        QDirIterator it(path, MediaPatterns(), QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) found << it.next();
        // Each folder's finds are sorted on their own, so the dropped paths keep their order among
        // themselves.
        found.sort();
        files << found;
    }
    return files;
}

// The folder the last Add was made from, kept across runs.
constexpr const char* kAddFolderKey = "AddDir";

QStringList RunOpenFilesDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    const std::string last = settings::ReadString(kAddFolderKey);
    // The stored folder is used only while it still exists; otherwise the dialog's default folder
    // applies.
    if (!last.empty() && DirectoryExists(last)) dialog.setDirectory(QString::fromStdString(last));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(OpenFilterList());
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return {};
    // Stored only on accept, so a cancelled dialog leaves the remembered folder unchanged.
    settings::WriteString(kAddFolderKey, dialog.directory().absolutePath().toStdString());
    return dialog.selectedFiles();
}

// A control with its form name at its place.
template <class W>
W* Place(W* widget, const char* name, const QRect& at) {
    widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

QToolButton* ToolbarButton(const char* name, const char* caption, TIcon icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(MakeIcon(icon));
    b->setIconSize(QSize(28, 28));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    return b;
}

QToolButton* PreviewButton(const char* name, const char* hint, TIcon icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(MakeIcon(icon));
    b->setIconSize(QSize(16, 16));
    return b;
}

// The captions are single words; the pointer's tip says what the button does.
void SetToolTips(std::initializer_list<std::pair<QToolButton*, const char*>> tips) {
    for (const auto& [button, tip] : tips) button->setToolTip(tip);
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmMain");
    // Creation: the global object, the application title, the stored skin, the error
    // reporter, then the player's libraries.
    TGlobalObject& g = GlobalObject();
    TApplication::SetTitle(g.Title());
    ApplySkin(0);
    ApplySkin(settings::ReadInteger("skinIndex"));
    TApplication::InstallErrorReporter();

    auto* central = new QWidget(this);
    central->setObjectName("pnlMain");
    setCentralWidget(central);
    BuildControls(central);
    BuildMenus();
    SetToolTips({{btnAdd, "Add video and audio files to the job list"},
                 {btnRemove, "Remove the selected job from the list"},
                 {btnClear, "Remove every job from the list"},
                 {BtnEdit, "Crop, trim, effects and watermarks of the selected job"},
                 {btnStart, "Convert the checked jobs into the output folder"},
                 {btnSettings, "Picture and sound settings of the output profile"},
                 {btnExit, "Close the program"}});

    setFixedSize(kWindowWidth, kWindowHeight);
    setWindowTitle(QString::fromStdString(g.Title() + g.VersionText()));

    CCAVC = std::make_unique<TFFmpegVCL>();
    TFFmpegLoader& loader = TFFmpegLoader::Instance();
    // Loaded only once per process. BuildControls has already made mmoLog, so a failure can be
    // written to the log, and the window is built anyway.
    if (!loader.Loaded(kPlayerLibraries)) {
        loader.SetLibraryFolder(ProgramFolder() + "LibAV");
        if (!loader.Load(kPlayerLibraries)) AppendLog(loader.LastError());
    }
    // Held in replaceable function members; btnAddClick and btnBrowsClick check them for emptiness
    // before calling.
    OpenFilesDialog = [this] { return RunOpenFilesDialog(this); };
    BrowseFolderDialog = [this](const QString& current) {
        return QString::fromStdString(TfmDirectory::Choose(this, current.toStdString()));
    };
    // The helpers are made last, after every control and menu exists.
    Batch = std::make_unique<TMainBatch>(*this);
    Preview = std::make_unique<TMainPreview>(*this);
    JobList = std::make_unique<TMainJobList>(*this);
}

// Defaulted here, where the helper types are complete, as their unique_ptr members require.
TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildControls(QWidget* c) {
    // Toolbar.
    struct Tool {
        QToolButton** button;
        const char* name;
        const char* caption;
        TIcon icon;
    } tools[] = {
        {&btnAdd, "btnAdd", "&Add", TIcon::Add},         {&btnRemove, "btnRemove", "&Remove", TIcon::Remove},
        {&btnClear, "btnClear", "&Clear", TIcon::Clear}, {&BtnEdit, "BtnEdit", "&Edit", TIcon::Edit},
        {&btnStart, "btnStart", "&Start", TIcon::Start}, {&btnSettings, "btnSettings", "&Settings", TIcon::Settings},
        {&btnExit, "btnExit", "&Exit", TIcon::Exit}};
    // Buttons are 66 wide on a 70 step: Add at 6, Remove 76, Clear 146, Edit 216 and Start 286.
    // The extra 10 then puts Settings at 366 and Exit at 436, ending at 502 before lblStatus at
    // 510.
    int x = 6;
    for (const auto& t : tools) {
        *t.button = ToolbarButton(t.name, t.caption, t.icon, c);
        (*t.button)->setGeometry(x, 3, 66, 54);
        x += 70;
        if (t.button == &btnStart) x += 10;  // Settings and Exit stand apart
    }
    auto* rule = new QFrame(c);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(0, 59, kWindowWidth, 2);
    // Beside the toolbar, where there is room for a few words.
    lblStatus = Place(new QLabel(c), "lblStatus", {510, 3, 270, 54});
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Job list.
    lvFiles = new TlvFiles(c);
    lvFiles->setGeometry(6, 64, 520, 242);

    // Preview.
    pan1 = new TPlayerSurface(c);
    pan1->setObjectName("pan1");
    pan1->SetBackground(Qt::black);
    pan1->setGeometry(534, 64, 246, 170);
    trcPreview = Place(new QSlider(Qt::Horizontal, c), "trcPreview", {534, 237, 160, 18});
    // Both wide enough for a time with milliseconds ("00:00:06.000").
    lblTime = Place(new QLabel("00:00:00", c), "lblTime", {534, 258, 84, 22});
    lblPTS = Place(new QLabel("00:00:00", c), "lblPTS", {696, 235, 84, 22});
    lblPTS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    imgbtnPlay = PreviewButton("imgbtnPlay", "play", TIcon::Play, c);
    imgbtnPAuse = PreviewButton("imgbtnPAuse", "pause", TIcon::Pause, c);
    imgbtnStop = PreviewButton("imgbtnStop", "stop", TIcon::Stop, c);
    imgbtnSnap = PreviewButton("imgbtnSnap", "capture image", TIcon::Snapshot, c);
    int bx = 620;
    // Play, pause, stop and capture sit side by side at x 620, 644, 668 and 692, right of lblTime.
    for (QToolButton* b : {imgbtnPlay, imgbtnPAuse, imgbtnStop, imgbtnSnap}) {
        b->setGeometry(bx, 258, 24, 22);
        bx += 24;
    }
    auto* lblVolume = new QLabel("Volume:", c);
    lblVolume->setGeometry(534, 284, 50, 20);
    trcVolume = Place(new QSlider(Qt::Horizontal, c), "trcVolume", {586, 285, 126, 18});
    // Watched by eventFilter, which stores the volume once, when the mouse releases the slider.
    trcVolume->installEventFilter(this);
    ckMute = Place(new QCheckBox("Mute", c), "ckMute", {722, 284, 58, 20});
    mmoLog = new QPlainTextEdit(c);
    mmoLog->setObjectName("mmoLog");
    mmoLog->setReadOnly(true);
    // Hidden, yet AppendLog and ShowStatus keep writing to it.
    mmoLog->hide();

    // Output profile.
    Boxes = new TParameterGroups(ParameterBoxes, TParameterGroups::TMode::StoreAtOnce, c);
    Boxes->grpbxVideo->setGeometry(6, 310, 384, 112);
    Boxes->grpbxAudio->setGeometry(396, 310, 384, 112);
    auto* lblFormat = new QLabel("Output Format:", c);
    lblFormat->setGeometry(6, 430, 96, 22);
    auto [formatBox, dropButton] = MakeFormatBox(c, QRect(104, 430, 530, 22), this);
    edt1 = formatBox;
    imgbtn1 = dropButton;
    btnDefault = Place(new QPushButton("Default", c), "btnDefault", {640, 430, 140, 22});
    lst1 = new TPickerList(FormatPicker, c);
    lst1->setObjectName("lst1");
    lst1->hide();

    // Output folder.
    auto* lblFolder = new QLabel("Output Folder:", c);
    lblFolder->setGeometry(6, 460, 96, 22);
    edDirectory = Place(new QLineEdit(c), "edDirectory", {104, 460, 530, 22});
    btnBrows = Place(new QPushButton("Brows", c), "btnBrows", {640, 460, 68, 22});
    btnOpen = Place(new QPushButton("Open", c), "btnOpen", {712, 460, 68, 22});

    // Remove, Clear and Start stay off until AddFiles appends a row.
    btnRemove->setEnabled(false);
    btnClear->setEnabled(false);
    btnStart->setEnabled(false);
    new TPickerCloser(lst1, {edt1, imgbtn1}, this);

    connect(btnAdd, &QToolButton::clicked, this, &TfrmMain::btnAddClick);
    connect(btnRemove, &QToolButton::clicked, this, &TfrmMain::btnRemoveClick);
    connect(btnClear, &QToolButton::clicked, this, &TfrmMain::btnClearClick);
    connect(BtnEdit, &QToolButton::clicked, this, &TfrmMain::BtnEditClick);
    connect(btnSettings, &QToolButton::clicked, this, &TfrmMain::btnSettingsClick);
    connect(btnExit, &QToolButton::clicked, this, &TfrmMain::close);
    // textEdited fires only for the user's typing, not for setText, so every keystroke stores the
    // folder and renames the rows; SetOutputFolder does both itself.
    connect(edDirectory, &QLineEdit::textEdited, this, [this](const QString& t) {
        settings::WriteString("OutPutDir", t.toStdString());
        RefreshDestinations();
    });
    // A check box decides which rows take a name at Start.
    connect(lvFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        // Changes in other columns leave the destination names alone.
        if (column == TlvFiles::colSource) RefreshDestinations();
    });
    connect(lvFiles, &TlvFiles::PathsDropped, this,
            [this](const QStringList& paths) { AddFiles(MediaFilesIn(paths)); });
    connect(lvFiles, &TlvFiles::DeleteRequested, this, &TfrmMain::btnRemoveClick);
    // Lets eventFilter take folders dropped on the box.
    edDirectory->installEventFilter(this);
    connect(btnBrows, &QPushButton::clicked, this, &TfrmMain::btnBrowsClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
    // textChanged, unlike textEdited, also fires for setText, so both picking a format and
    // refilling the list reach edt1Change.
    connect(edt1, &QLineEdit::textChanged, this, &TfrmMain::edt1Change);
    connect(imgbtn1, &QToolButton::clicked, this, [this] { TogglePicker(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] {
        ParameterBoxes.btnDefaultClick();
        Boxes->Show();
    });
    connect(lst1, &TPickerList::Clicked, this, [this] { PlacePicker(kPickerCapOpened); });
    connect(lst1, &TPickerList::Picked, this, [this](const QString& code, const QString& name) {
        // The code and name are set before setText, because setText fires edt1Change, which passes
        // CurrentFormatCode on to ParameterBoxes.
        CurrentFormatName = name.toStdString();
        CurrentFormatCode = code.toStdString();
        lst1->hide();
        edt1->setText(name);
    });
    connect(lvFiles, &TlvFiles::PopupRequested, this, [this](const QPoint& at) {
        UpdatePopupMenu();
        suiPopupMenu1->popup(at);
    });
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (ListHasSelection()) imgbtnPlayClick();
    });
}

void TfrmMain::BuildMenus() {
    suiMainMenu1 = menuBar();
    suiMainMenu1->setObjectName("suiMainMenu1");
    // Adds one named action; an action given no handler is left unconnected by this helper, and
    // some are connected further down.
    auto item = [this](QMenu* menu, QAction*& action, const char* name, const char* caption,
                       void (TfrmMain::*handler)() = nullptr) {
        action = menu->addAction(caption);
        action->setObjectName(name);
        if (handler) connect(action, &QAction::triggered, this, handler);
    };
    mnuFile = suiMainMenu1->addMenu("&File");
    item(mnuFile, Add1, "Add1", "&Add", &TfrmMain::btnAddClick);
    // Add also answers the platform's standard Open shortcut.
    Add1->setShortcut(QKeySequence::Open);
    item(mnuFile, Remove1, "Remove1", "&Remove", &TfrmMain::btnRemoveClick);
    item(mnuFile, Clear1, "Clear1", "&Clear", &TfrmMain::btnClearClick);
    item(mnuFile, Start1, "Start1", "&Start");
    mnuFile->addSeparator();
    item(mnuFile, Settings1, "Settings1", "Se&ttings", &TfrmMain::btnSettingsClick);
    item(mnuFile, Exit1, "Exit1", "&Exit");
    connect(Exit1, &QAction::triggered, this, &TfrmMain::close);

    mnuEdit = suiMainMenu1->addMenu("&Edit");
    item(mnuEdit, Crop1, "Crop1", "&Crop", &TfrmMain::Crop1Click);
    item(mnuEdit, Trim1, "Trim1", "&Trim", &TfrmMain::Trim1Click);
    item(mnuEdit, VideoEffect1, "VideoEffect1", "&Video Effect && Water Mark", &TfrmMain::VideoEffect1Click);
    mnuEdit->addSeparator();
    item(mnuEdit, CheckAll1, "CheckAll1", "&Check All", &TfrmMain::CheckAll1Click);
    item(mnuEdit, UncheckAll1, "UncheckAll1", "&Uncheck All", &TfrmMain::UncheckAll1Click);
    item(mnuEdit, ReverseCheck1, "ReverseCheck1", "&Reverse Check", &TfrmMain::ReverseCheck1Click);
    mnuEdit->addSeparator();
    item(mnuEdit, Check1, "Check1", "C&heck", &TfrmMain::Check1Click);
    item(mnuEdit, Uncheck1, "Uncheck1", "U&ncheck", &TfrmMain::Uncheck1Click);
    // Refreshed each time the menu opens, so the enabled states follow the current selection.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TfrmMain::UpdateEditMenu);

    mnuTools = suiMainMenu1->addMenu("&Tools");
    item(mnuTools, Preference1, "Preference1", "&Preference");
    mnuSkin = mnuTools->addMenu("&Skin");
    mnuSkin->setObjectName("Skin1");
    for (int i = 0; i < kSkinCount; ++i) {
        SkinItems[i] = mnuSkin->addAction(Skin(i).Caption);
        SkinItems[i]->setObjectName(Skin(i).MenuName);
        SkinItems[i]->setCheckable(true);
        // i is captured by value so that each action passes its own skin index.
        connect(SkinItems[i], &QAction::triggered, this, [this, i] { SkinClick(i); });
    }
    connect(mnuSkin, &QMenu::aboutToShow, this, &TfrmMain::UpdateSkinMenu);

    mnuHelp = suiMainMenu1->addMenu("&Help");
    item(mnuHelp, Help1, "Help1", "&Help");
    mnuHelp->addSeparator();
    item(mnuHelp, WebSite1, "WebSite1", "&Web Site");
    item(mnuHelp, Support1, "Support1", "&Support and Contact");
    item(mnuHelp, About1, "About1", "&About");
    connect(Help1, &QAction::triggered, this, [this] { OpenUrl(GlobalObject().HelpUrl()); });
    connect(WebSite1, &QAction::triggered, this, [this] { OpenUrl(GlobalObject().HomePageUrl()); });
    connect(Support1, &QAction::triggered, this, [this] { OpenUrl(kMakerSiteUrl); });

    suiPopupMenu1 = new QMenu(this);
    suiPopupMenu1->setObjectName("suiPopupMenu1");
    item(suiPopupMenu1, pmCrop, "pmCrop", "&Crop", &TfrmMain::Crop1Click);
    item(suiPopupMenu1, pmTrim, "pmTrim", "&Trim", &TfrmMain::Trim1Click);
    item(suiPopupMenu1, pmVideoEffect, "pmVideoEffect", "&Video Effect && Water Mark", &TfrmMain::VideoEffect1Click);
    suiPopupMenu1->addSeparator();
    item(suiPopupMenu1, pmAdd, "pmAdd", "Add", &TfrmMain::btnAddClick);
    item(suiPopupMenu1, pmRemove, "pmRemove", "Remove", &TfrmMain::btnRemoveClick);
    item(suiPopupMenu1, pmClear, "pmClear", "Clear", &TfrmMain::btnClearClick);
    item(suiPopupMenu1, pmStart, "pmStart", "Start");
    suiPopupMenu1->addSeparator();
    item(suiPopupMenu1, pmVideoInfo, "pmVideoInfo", "Video Infomation");
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimized. Only shows
    // made by the program run FormShow, including the one SkinClick makes after hiding the window.
    if (!event->spontaneous()) FormShow();
}

void TfrmMain::FormShow() {
    setFixedSize(kWindowWidth, kWindowHeight);
    SetStoppedArrangement();
    PlayOnAdd = false;
    // The preview bitmap is made once and kept across later shows.
    if (!PreviewBitmap) PreviewBitmap = std::make_unique<TBitmap>();

    CurrentFormatCode = settings::ReadString("FormatCode");
    CurrentFormatName = StoredFormatName();

    edDirectory->setText(QString::fromStdString(settings::ReadString("OutPutDir")));
    QPalette folder = edDirectory->palette();
    folder.setColor(QPalette::Base, palette().color(QPalette::Midlight));
    edDirectory->setPalette(folder);

    // The slider spans 0 to 128; mute is on only when the stored value is exactly 1.
    trcVolume->setRange(0, 128);
    trcVolume->setValue(settings::ReadVolume());
    ckMute->setChecked(settings::ReadInteger("mute") == 1);

    lvFiles->BuildColumns();
    // Rows are restored before FillFormatList, whose edt1Change computes their destination names.
    JobList->Restore();
    TGlobalObject& g = GlobalObject();
    setWindowTitle(QString::fromStdString(g.Title() + g.VersionText()));
    FillFormatList();
    Batch->ScheduleUpdateCheck();
}

void TfrmMain::SetStoppedArrangement() {
    // The pane's change report sets the flags and the snapshot button.
    if (Preview->Pane->Opened())
        Preview->Pane->Stop();
    else
        Preview->Pane->UpdateControls();
}

void TfrmMain::FillFormatList() {
    std::string name = FormatPicker.FillFormatList();
    lst1->Refresh();
    PlacePicker(kPickerCapFilled);
    QString text = QString::fromStdString(name);
    if (edt1->text() == text)
        edt1Change();  // the box's change event fires only on a change
    else
        edt1->setText(text);
}

void TfrmMain::edt1Change() {
    ParameterBoxes.CurrentFormatCode = CurrentFormatCode;
    ParameterBoxes.edt1Change();
    Boxes->Show();
    RefreshDestinations();
}

void TfrmMain::RefreshDestinations() {
    // One entry per row, in list order, pairing the source file with the row's check state.
    std::vector<TPlannedSource> sources;
    for (int i = 0; i < lvFiles->Count(); ++i)
        sources.push_back({lvFiles->Row(i)->Record().SourceFile, lvFiles->Row(i)->Checked()});
    lvFiles->ShowDestinations(PlannedDestinations(sources));
}

void TfrmMain::PlacePicker(int cap) {
    // The picker opens upward, its bottom on the format box's top. With the box at y 430, a height
    // of 386 covers 44 to 430; a height of 500 is clipped at the parent's top and still covers 0
    // to 430.
    int height = PickerHeight(FormatPicker.RowCount(), cap);
    QRect box = edt1->geometry();
    int top = std::max(0, box.top() - height);
    lst1->setGeometry(box.left(), top, box.width(), box.top() - top);
    lst1->Refresh();
}

// A call while the picker is open closes it. Opening first selects the stored format's row; resize
// is false only for the double click, which keeps the present geometry.
void TfrmMain::TogglePicker(bool resize) {
    if (lst1->isVisible()) {
        lst1->hide();
        return;
    }
    FormatPicker.SelectByName(StoredFormatName());
    if (resize) PlacePicker(kPickerCapOpened);
    lst1->Open();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt1 && event->type() == QEvent::MouseButtonPress) {
        // A press on the format box opens or closes the picker. When it opens with a row selected,
        // the pointer moves onto that row; the event is consumed so the box never receives it.
        TogglePicker();
        if (lst1->isVisible() && FormatPicker.ItemIndex >= 0)
            QCursor::setPos(lst1->viewport()->mapToGlobal(lst1->RowRect(FormatPicker.ItemIndex).center()));
        return true;
    }
    if (watched == edt1 && event->type() == QEvent::MouseButtonDblClick) {
        // A double click only opens, never closes, and keeps the current size; it is consumed too.
        if (!lst1->isVisible()) TogglePicker(false);
        return true;
    }
    // A folder dropped on the output folder box becomes the output folder.
    if (watched == edDirectory &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        // The cast holds because drag-enter and drag-move events are QDropEvent subclasses and the
        // drop itself is a QDropEvent.
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        // Accepted only for exactly one local URL naming a directory, and ignoring DragEnter
        // refuses the drop. Returning true in every case keeps QLineEdit from inserting the
        // dropped text.
        const QString folder = urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            event->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // cleanPath trims a trailing separator and redundant parts, so "/data/out/" becomes
        // "/data/out".
        if (event->type() == QEvent::Drop) SetOutputFolder(QDir::cleanPath(folder));
        return true;
    }
    // Not consumed: the slider still handles the release itself.
    if (watched == trcVolume && event->type() == QEvent::MouseButtonRelease)
        settings::WriteInteger("volume", trcVolume->value());
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::CloseForSignal() {
    // The flag lets closeEvent skip the exit question.
    ClosingForSignal = true;
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Updates and signals close without asking; otherwise any answer but Yes keeps the window
    // open.
    if (!ClosingForUpdate && !ClosingForSignal &&
        CurrentPrompts().Show("Warning", "Do you really want to exit?", PromptButtons::YesNo, PromptIcon::Question) !=
            PromptResult::Yes) {
        event->ignore();
        return;
    }
    FormatPicker.SaveCollapsedState();
    Preview->FFPlayer.Stop(false);
    // As Cancel: the job under way completes its file, which gets its name when its end is
    // carried out on this thread; the window and the controller must outlive that.
    if (Batch->Controller.Running()) {
        Batch->Controller.Stop();
        // The wait is bounded at 30 seconds.
        MainThread::Instance().PumpUntil([this] { return !Batch->Controller.Running(); }, std::chrono::seconds(30));
    }
    // CCAVC's callbacks are cleared first, so stopping and clearing its tasks below runs with no
    // hook, progress or end handler set.
    CCAVC->SetOnCustomHook(nullptr);
    CCAVC->SetOnProgress(nullptr);
    CCAVC->SetOnTerminate(nullptr);
    CCAVC->StopTasks(true);
    // Task rows, the job list and the list's rows are cleared only after the batch has stopped.
    Batch->Controller.ClearTaskRows();
    JobList->Close();
    lvFiles->ClearRows();
    PreviewBitmap.reset();
    event->accept();
}

// ---- job list ----

bool TfrmMain::ProbeForAdd(const std::string& path, int64_t& duration) {
    // Probing is the only reason the task exists.
    int task = CCAVC->AddTask(path);
    // A negative task number is a failure; the caller then reads CCAVC->LastError.
    if (task < 0) return false;
    TAVProbe* probe = CCAVC->InputProbe(task, 0);
    // Without a probe for input 0, the duration is reported as -1.
    duration = probe ? probe->GetFileStreamInfo().Duration : -1;
    // The task is removed and the list cleared so that no probe task stays behind.
    CCAVC->RemoveTask(task);
    CCAVC->ClearTasks();
    return true;
}

void TfrmMain::btnAddClick() {
    // When the libraries fail to load, no dialog opens.
    if (!CCAVC->LoadLibraries(ProgramFolder() + "LibAV")) return;
    AddFiles(OpenFilesDialog ? OpenFilesDialog() : QStringList());
}

void TfrmMain::AddFiles(const QStringList& files) {
    // The library check is repeated because dropped and opened files reach AddFiles without
    // passing through btnAddClick.
    if (files.isEmpty() || !CCAVC->LoadLibraries(ProgramFolder() + "LibAV")) return;
    CCAVC->ClearTasks();
    // The zoom mode comes from the stored format code, not from CurrentFormatCode.
    std::string code = settings::ReadString("FormatCode");
    std::string ext = ReadFileExt(code);
    std::string zoom = ReadZoomMode(code);
    std::vector<std::string> notAdded;
    for (const QString& file : files) {
        std::string path = file.toStdString();
        // Folders, and files already in the list, are skipped without a message.
        if (DirectoryExists(path) || lvFiles->Contains(file)) continue;
        int64_t duration = 0;
        if (!ProbeForAdd(path, duration)) {
            // Each failure becomes one line of the single warning shown after the loop.
            notAdded.push_back(NameOnce(path, CCAVC->LastError()));
            continue;
        }
        btnStart->setEnabled(true);
        lvFiles->AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord(path, zoom)), duration);
        btnClear->setEnabled(true);
        btnRemove->setEnabled(true);
        // Each added row leaves the first row selected and the list focused.
        lvFiles->SelectRow(0);
        lvFiles->setFocus();
        lvFiles->viewport()->update();
    }
    RefreshDestinations();
    if (!notAdded.empty()) {
        // The heading follows the count: a single failure gets the singular wording.
        std::string text = notAdded.size() == 1 ? "This file was not added:" : "These files were not added:";
        for (const std::string& line : notAdded) text += "\n" + line;
        CurrentPrompts().Show("Warning", text, PromptButtons::OK, PromptIcon::Warning);
    }
    // PlayOnAdd, set when Play found the list empty, is used once here: playback starts if any row
    // now exists.
    if (PlayOnAdd) {
        PlayOnAdd = false;
        if (lvFiles->Count() > 0) PlaySelectedRow();
    }
}

void TfrmMain::OpenFiles(const QStringList& files) {
    // Files from outside are queued first, then the window is restored, raised and activated
    // before they are added.
    pendingFiles_ << files;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    AddPendingFiles();
}

void TfrmMain::AddPendingFiles() {
    // Rows must not change under a running batch; its end lets them in.
    if (Batch && Batch->Controller.Running()) {
        // One retry timer at a time: calls made while it is pending only add to pendingFiles_. The
        // retry checks again every 500 ms until the batch stops.
        if (!pendingRetry_) {
            pendingRetry_ = true;
            QTimer::singleShot(500, this, [this] {
                pendingRetry_ = false;
                AddPendingFiles();
            });
        }
        return;
    }
    QStringList files;
    // swap empties the queue before adding, so files that arrive during AddFiles are queued for
    // the next call.
    files.swap(pendingFiles_);
    AddFiles(MediaFilesIn(files));
}

void TfrmMain::btnRemoveClick() {
    // Nothing happens when RemoveSelected reports no removal.
    if (!lvFiles->RemoveSelected()) return;
    RefreshDestinations();
    lvFiles->setFocus();
    // Removing the last row stops the preview.
    if (lvFiles->Count() == 0) imgbtnStopClick();
}

void TfrmMain::btnClearClick() {
    // An empty list is left alone, so the preview is not stopped.
    if (lvFiles->Count() == 0) return;
    CCAVC->ClearTasks();
    lvFiles->ClearRows();
    imgbtnStopClick();
}

void TfrmMain::CheckAll1Click() { lvFiles->SetAllChecked(true); }
void TfrmMain::UncheckAll1Click() { lvFiles->SetAllChecked(false); }
void TfrmMain::ReverseCheck1Click() { lvFiles->ReverseCheck(); }
void TfrmMain::Check1Click() { lvFiles->SetSelectedChecked(true); }
void TfrmMain::Uncheck1Click() { lvFiles->SetSelectedChecked(false); }

bool TfrmMain::ListHasSelection() const { return lvFiles->Count() > 0 && lvFiles->Selected() >= 0; }

void TfrmMain::UpdateEditMenu() {
    VideoEffect1->setVisible(true);
    bool on = ListHasSelection();
    // All of these, the whole-list check commands included, need a selected row.
    for (QAction* a : {Crop1, Trim1, VideoEffect1, CheckAll1, UncheckAll1, ReverseCheck1, Check1, Uncheck1})
        a->setEnabled(on);
}

void TfrmMain::UpdatePopupMenu() {
    pmVideoEffect->setVisible(true);
    bool on = ListHasSelection();
    for (QAction* a : {pmCrop, pmTrim, pmVideoEffect, pmVideoInfo, pmRemove, pmClear, pmStart}) a->setEnabled(on);
    // Add stays enabled even with an empty list.
    pmAdd->setEnabled(true);
}

void TfrmMain::BtnEditClick() {
    UpdatePopupMenu();
    // The popup opens just below the Edit button's bottom-left corner.
    suiPopupMenu1->popup(BtnEdit->mapToGlobal(QPoint(0, BtnEdit->height())));
}

// ---- skins ----

void TfrmMain::UpdateSkinMenu() {
    // The marks follow the stored index, not the skin applied in this run.
    int stored = settings::ReadInteger("skinIndex");
    for (int i = 0; i < kSkinCount; ++i) SkinItems[i]->setChecked(i == stored);
}

void TfrmMain::SkinClick(int index) {
    // The clicked action has already toggled its own mark; resetting the marks from the stored
    // index keeps the current skin checked when it is clicked again.
    UpdateSkinMenu();
    if (settings::ReadInteger("skinIndex") == index) return;
    // Hidden while the skin changes; the show that follows is non-spontaneous and runs FormShow
    // again.
    hide();
    ApplySkin(index);
    for (int i = 0; i < kSkinCount; ++i) SkinItems[i]->setChecked(i == index);
    show();
    // Stored last, after the marks are set to the new index.
    settings::WriteInteger("skinIndex", index);
}

// ---- profile ----

void TfrmMain::btnSettingsClick() {
    FormatPicker.SaveCollapsedState();
    // The settings dialog is made once, owned by this window, and reused.
    if (!frmSettings_) frmSettings_ = new TfrmSettings(this);
    // Only an accepted dialog makes the window take over the stored profile.
    if (frmSettings_->exec() == QDialog::Accepted) TakeOverStoredProfile();
}

void TfrmMain::TakeOverStoredProfile() {
    CurrentFormatCode = settings::ReadString("FormatCode");
    CurrentFormatName = StoredFormatName();
    FillFormatList();
    edt1Change();
}

// ---- output folder ----

void TfrmMain::btnBrowsClick() {
    QString chosen = BrowseFolderDialog ? BrowseFolderDialog(edDirectory->text()) : QString();
    // An empty choice, or the folder already shown, changes nothing.
    if (chosen.isEmpty() || chosen == edDirectory->text()) return;
    SetOutputFolder(chosen);
}

void TfrmMain::SetOutputFolder(const QString& folder) {
    // setText does not fire textEdited, so the setting and the destination names are updated here
    // directly.
    settings::WriteString("OutPutDir", folder.toStdString());
    edDirectory->setText(folder);
    RefreshDestinations();
}

void TfrmMain::btnOpenClick() {
    // A box of two characters or fewer, such as "C:", opens nothing. The folder opened is the
    // stored setting, which typing keeps equal to the box.
    if (edDirectory->text().size() > 2) OpenOrTell(settings::ReadString("OutPutDir"));
}

void TfrmMain::OpenUrl(const std::string& url) { OpenOrTell(url); }

// ---- preview ----

void TfrmMain::imgbtnPlayClick() {
    if (PlayerPaused) {
        // A paused player resumes rather than restarting.
        Preview->Resume();
        return;
    }
    if (lvFiles->Count() == 0) {
        // With an empty list, Play opens Add, and AddFiles starts playback once rows exist.
        PlayOnAdd = true;
        btnAddClick();
        return;
    }
    if (lvFiles->Selected() < 0) {
        // Without a selection, the first row is played.
        lvFiles->SelectRow(0);
        lvFiles->setFocus();
    }
    PlaySelectedRow();
}

void TfrmMain::PlaySelectedRow() { Preview->PlayRow(lvFiles->Selected()); }

void TfrmMain::imgbtnStopClick() { SetStoppedArrangement(); }

void TfrmMain::AppendLog(const std::string& line) { mmoLog->appendPlainText(QString::fromStdString(line)); }

void TfrmMain::ShowStatus(const std::string& line) {
    const QString text = QString::fromStdString(line);
    lblStatus->setText(text);
    // The tooltip shows the full text when the wrapped label cannot fit all of it, and the line
    // also goes to the log.
    lblStatus->setToolTip(text);
    AppendLog(line);
}

}  // namespace vexlo::gui
