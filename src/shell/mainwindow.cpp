/*
 * Builds the main window. The constructor lays out every control at fixed twip positions, connects
 * the controls to Main handlers defined elsewhere, fixes the window size and arranges a settings
 * save at quit. Load runs afterwards. It writes a default settings file if none exists and loads
 * it; selecting a mode option there runs Op1_Click. It then opens the start page or a blank one
 * and loads the history and the placeholder picture. Settings are saved on close, and also as the
 * application quits when no close came first; m_settingsSaved stops that second save.
 */
#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/downloader.h"
#include "platform/textfile.h"
#include "shell/imagebox.h"
#include "shell/settingsstore.h"
#include "shell/utils.h"
#include "shell/windowtexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>

#include <limits>

// Q_INIT_RESOURCE has to be called from a function outside any namespace, hence this wrapper
// before the anonymous namespace. It registers the artwork resources that the :/artwork paths
// below read.
static void initArtwork()
{
    Q_INIT_RESOURCE(artwork);
}

namespace {

// The window is laid out in twips; 15 make one pixel at 96 dpi.
int tw(int twips)
{
    // Rounds to the nearest pixel: adding 7 before dividing makes 7 twips give 0 and 8 give 1. The
    // frame width 10335 gives (10335 + 7) / 15 = 689.
    return (twips + 7) / 15;
}

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(tw(left), tw(top), tw(width), tw(height));
}

template <typename T> T *make(QWidget *parent, const char *name)
{
    // Made a child of parent, so the widget is deleted with it; the object name carries the design
    // name, such as "Frame1(0)".
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFont songFont(double points, bool bold = false)
{
    QFont font;
    // The families are tried in order: SimSun where installed, else the Noto CJK faces, else Qt's
    // default.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

Main::Main(const MainServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      m_services(services)
{
    initArtwork();
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(WindowTexts::productName());
    setWindowIcon(QIcon(QStringLiteral(":/artwork/gleanfold.png")));
    setFont(songFont(10.5));
    // The controls must exist before connectHandlers wires them and before holdSize fixes the
    // size.
    buildControls();
    connectHandlers();
    holdSize();
    // The session ending closes no window: save on the way out too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Skipped after closeEvent has saved, so a normal close writes the file once.
        if (!m_settingsSaved)
            SaveSettings(AppPath() + QStringLiteral("info.ini"));
    });
}

Main::~Main() = default;

void Main::buildControls()
{
    const QString black_green =
        QStringLiteral("background-color: rgb(0,0,0); color: rgb(0,255,0);");
    const QString light_yellow = QStringLiteral("background-color: rgb(255,255,192);");

    // There are three areas. Frame1[0] holds the address at the top left, and Frame1[1] holds the
    // list below it from 5280 twips. Frame2 holds the captured text on the right from 10320 twips.
    Frame1[0] = make<QGroupBox>(this, "Frame1(0)");
    Frame1[0]->setTitle(QStringLiteral("[目标网址]"));
    place(Frame1[0], 0, 0, 10335, 5295);

    Label1[0] = make<QLabel>(Frame1[0], "Label1(0)");
    Label1[0]->setText(QStringLiteral("输入网址 ："));
    place(Label1[0], 120, 360, 1215, 255);

    Combo1 = make<QComboBox>(Frame1[0], "Combo1");
    Combo1->setEditable(true);
    // NoInsert stops Enter from adding the typed text as an entry, so the list changes only
    // through code.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setStyleSheet(black_green);
    place(Combo1, 1200, 240, 5895, 330);

    CmdOpen = make<QPushButton>(Frame1[0], "CmdOpen");
    CmdOpen->setText(QStringLiteral("访问"));
    place(CmdOpen, 7200, 240, 975, 375);

    Ck1[0] = make<QCheckBox>(Frame1[0], "Ck1(0)");
    Ck1[0]->setText(QStringLiteral("设为空白页"));
    place(Ck1[0], 8280, 360, 1455, 255);

    CmdUD = make<QPushButton>(Frame1[0], "CmdUD");
    CmdUD->setText(QStringLiteral("↓"));
    CmdUD->setFont(songFont(10.5, true));
    place(CmdUD, 9720, 240, 495, 375);

    // The browser may be null; every later use checks it, and ImgJM then stays in its place.
    // Reparenting into Frame1[0] gives the window ownership of the pane.
    WebBrowser1 = m_services.browser;
    if (WebBrowser1) {
        WebBrowser1->setParent(Frame1[0]);
        WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
        place(WebBrowser1, 120, 720, 10095, 4455);
        // Hidden at first; Load shows it unless the blank-page option is set.
        WebBrowser1->setVisible(false);
    }

    // Created after the browser and over the same rectangle, so as the later sibling it is drawn
    // on top. The handlers keep only one of the two visible.
    ImgJM = make<ImageBox>(Frame1[0], "ImgJM");
    ImgJM->setPicture(Picture(QImage(QStringLiteral(":/artwork/decor.jpg"))));
    place(ImgJM, 120, 720, 10095, 4455);

    Frame1[1] = make<QGroupBox>(this, "Frame1(1)");
    Frame1[1]->setTitle(WindowTexts::listCaption());
    place(Frame1[1], 0, 5280, 10335, 5415);

    Op1[0] = make<QRadioButton>(Frame1[1], "Op1(0)");
    Op1[0]->setText(QStringLiteral("采集远程图片 "));
    // Remote collection is the default until LoadSettings selects the saved mode.
    Op1[0]->setChecked(true);
    place(Op1[0], 120, 240, 1695, 255);

    Op1[1] = make<QRadioButton>(Frame1[1], "Op1(1)");
    Op1[1]->setText(QStringLiteral("压缩本地图片 "));
    place(Op1[1], 1800, 240, 1695, 255);

    const struct
    {
        int index;
        const char *name;
        const char *caption;
        int left, width;
    } options[] = {{1, "Ck1(1)", "批量采集全部图片", 3960, 2055},
                   {2, "Ck1(2)", "自动压缩采集图片", 6120, 2055},
                   {3, "Ck1(3)", "压缩前备份图片", 8280, 1935}};
    for (const auto &option : options) {
        Ck1[option.index] = make<QCheckBox>(Frame1[1], option.name);
        Ck1[option.index]->setText(QString::fromUtf8(option.caption));
        place(Ck1[option.index], option.left, 240, option.width, 255);
    }

    Label1[1] = make<QLabel>(Frame1[1], "Label1(1)");
    Label1[1]->setText(QStringLiteral("存放路径 ："));
    place(Label1[1], 120, 720, 1215, 255);

    Text1[0] = make<QLineEdit>(Frame1[1], "Text1(0)");
    // Read-only: the path changes only through CmdXZ or the loaded settings.
    Text1[0]->setReadOnly(true);
    // A storage path is never cut short.
    Text1[0]->setMaxLength(std::numeric_limits<int>::max());
    Text1[0]->setStyleSheet(light_yellow);
    place(Text1[0], 1320, 600, 5535, 375);

    CmdXZ = make<QPushButton>(Frame1[1], "CmdXZ");
    CmdXZ->setText(QStringLiteral("选择"));
    place(CmdXZ, 6960, 600, 1095, 375);

    Label1[2] = make<QLabel>(Frame1[1], "Label1(2)");
    Label1[2]->setText(QStringLiteral("选定图片 ："));
    place(Label1[2], 120, 1080, 1215, 255);

    Text1[1] = make<QLineEdit>(Frame1[1], "Text1(1)");
    Text1[1]->setReadOnly(true);
    Text1[1]->setMaxLength(std::numeric_limits<int>::max());
    Text1[1]->setStyleSheet(light_yellow);
    place(Text1[1], 1320, 960, 5535, 375);

    CmdDel = make<QPushButton>(Frame1[1], "CmdDel");
    CmdDel->setText(QStringLiteral("移除"));
    place(CmdDel, 6960, 960, 1095, 375);

    lstLinks = make<QListWidget>(Frame1[1], "lstLinks");
    lstLinks->setToolTip(QStringLiteral("双击移除该图片"));
    // Uses the application font, not the window's SimSun set before buildControls. Uniform item
    // sizes spare the view from measuring every row of a long list.
    lstLinks->setFont(QApplication::font());
    lstLinks->setUniformItemSizes(true);
    place(lstLinks, 120, 1440, 7935, 3840);

    ImgPic = make<ImageBox>(Frame1[1], "ImgPic");
    ImgPic->setFrameShape(QFrame::Box);
    place(ImgPic, 8160, 600, 2055, 2055);

    Labdx = make<QLabel>(Frame1[1], "Labdx");
    Labdx->setText(WindowTexts::neutralSize());
    Labdx->setFrameShape(QFrame::Box);
    Labdx->setAlignment(Qt::AlignCenter);
    Labdx->setStyleSheet(black_green);
    place(Labdx, 8160, 2640, 2055, 255);

    const struct
    {
        QPushButton **button;
        const char *name;
        const char *caption;
        int top;
    } commands[] = {{&Command1, "Command1", "预览图片", 3000},
                    {&Command2, "Command2", "开始采集/压缩", 3600},
                    {&Command3, "Command3", "压缩单个图片", 4200},
                    {&Command4, "Command4", "批量压缩图片", 4800}};
    // Each entry's button pointer is filled in through its address, so this loop sets the named
    // members such as Command1.
    for (const auto &command : commands) {
        *command.button = make<QPushButton>(Frame1[1], command.name);
        (*command.button)->setText(QString::fromUtf8(command.caption));
        place(*command.button, 8400, command.top, 1575, 495);
    }

    Picture1 = make<ImageBox>(Frame1[1], "Picture1");
    place(Picture1, 9480, 720, 615, 495);
    Picture1->setVisible(false);

    Frame2 = make<QGroupBox>(this, "Frame2");
    Frame2->setTitle(QStringLiteral("[抓取网页文字]"));
    place(Frame2, 10320, 0, 4815, 10695);

    LabTxt = make<QTextEdit>(Frame2, "LabTxt");
    LabTxt->setReadOnly(true);
    LabTxt->setAcceptRichText(false);
    LabTxt->setFont(songFont(12));
    LabTxt->setStyleSheet(QStringLiteral("background-color: rgb(0,0,0); color: rgb(255,0,0);"));
    LabTxt->setAlignment(Qt::AlignCenter);
    place(LabTxt, 120, 240, 4575, 615);

    Text2 = make<QPlainTextEdit>(Frame2, "Text2");
    Text2->setToolTip(QStringLiteral("双击打开查看"));
    // No wrapping, with both scroll bars always shown, so captured lines stay whole.
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(Text2, 120, 840, 4575, 8895);

    CmdSave = make<QPushButton>(Frame2, "CmdSave");
    CmdSave->setText(QStringLiteral("抓取并保存文字"));
    place(CmdSave, 240, 9960, 2055, 495);

    ImgWeb = make<ImageBox>(Frame2, "ImgWeb");
    ImgWeb->setFrameShape(QFrame::Box);
    ImgWeb->setCursor(Qt::UpArrowCursor);
    ImgWeb->setToolTip(QStringLiteral("查看有无新版本"));
    ImgWeb->setPicture(Picture(QImage(QStringLiteral(":/artwork/banner.jpg"))));
    place(ImgWeb, 2520, 9840, 2175, 735);
}

void Main::connectHandlers()
{
    connect(CmdUD, &QPushButton::clicked, this, &Main::CmdUD_Click);
    connect(ImgJM, &ImageBox::clicked, this, &Main::ImgJM_Click);
    connect(ImgWeb, &ImageBox::clicked, this, &Main::ImgWeb_Click);
    // Both options report toggled on a switch, but only the newly selected one passes it on. Each
    // mode change therefore runs Op1_Click once.
    for (QRadioButton *option : Op1)
        connect(option, &QRadioButton::toggled, this, [this](bool selected) {
            if (selected)
                Op1_Click();
        });
    // QLineEdit gives no mouse-move signal, so the window filters its events; mouse tracking
    // delivers moves with no button held.
    for (QLineEdit *box : Text1) {
        box->setMouseTracking(true);
        box->installEventFilter(this);
    }
    connect(CmdXZ, &QPushButton::clicked, this, &Main::CmdXZ_Click);
    connect(CmdOpen, &QPushButton::clicked, this, &Main::CmdOpen_Click);
    if (WebBrowser1) {
        connect(WebBrowser1, &WebBrowser::DocumentComplete, this,
                &Main::WebBrowser1_DocumentComplete);
        connect(WebBrowser1, &WebBrowser::NewWindow2, this, &Main::WebBrowser1_NewWindow2);
    }
    connect(CmdSave, &QPushButton::clicked, this, &Main::CmdSave_Click);
    // Mouse events reach the plain-text edit's viewport, not the edit itself, so the filter goes
    // there.
    Text2->viewport()->installEventFilter(this);
    connect(lstLinks, &QListWidget::itemClicked, this, &Main::lstLinks_Click);
    connect(lstLinks, &QListWidget::itemDoubleClicked, this, &Main::lstLinks_DblClick);
    connect(CmdDel, &QPushButton::clicked, this, &Main::CmdDel_Click);
    connect(Command1, &QPushButton::clicked, this, &Main::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Main::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Main::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Main::Command4_Click);
}

bool Main::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        for (int i = 0; i < 2; ++i)
            if (watched == Text1[i])
                Text1_MouseMove(i);
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Text2->viewport()) {
        Text2_DblClick();
    }
    // The base filter's result is returned, so the watched widgets still receive every event after
    // these handlers run.
    return QWidget::eventFilter(watched, event);
}

void Main::Load()
{
    // Appends to the current title, so a second Load would append the version again.
    setWindowTitle(windowTitle() + QStringLiteral(" V") + WindowTexts::version());
    const QString settingsFile = AppPath() + QStringLiteral("info.ini");
    // A missing file is first written with defaults given the tool folder, so LoadSettings then
    // reads values rather than nothing.
    if (!FileExists(settingsFile))
        WriteDefaultSettings(settingsFile, AppPath());
    LoadSettings(settingsFile);
    if (WebBrowser1) {
        // With the blank-page option, about:blank loads in the hidden pane and ImgJM stays shown.
        // Otherwise the start page replaces the picture.
        if (Ck1[0]->isChecked()) {
            WebBrowser1->Navigate(QStringLiteral("about:blank"));
        } else {
            WebBrowser1->Navigate(WindowTexts::startPage());
            WebBrowser1->setVisible(true);
            ImgJM->setVisible(false);
        }
    }
    LoadHistory();
    // Only a picture that loads replaces ImgPic; a null result leaves it as it was.
    const Picture placeholder = LoadPicture(placeholderPath());
    if (!placeholder.isNull())
        ImgPic->setPicture(placeholder);
}

void Main::closeEvent(QCloseEvent *event)
{
    // A run under way sees the request after its current picture and ends
    // itself; the close is never refused.
    if (m_running)
        m_closeRequested = true;
    // Saved before accepting and marked saved, so the aboutToQuit handler does not write the file
    // again.
    SaveSettings(AppPath() + QStringLiteral("info.ini"));
    m_settingsSaved = true;
    event->accept();
}

bool Main::isRemoteMode() const
{
    return Op1[0]->isChecked();
}

QString Main::placeholderPath() const
{
    return AppPath() + QStringLiteral("me.jpg");
}

void Main::showPlaceholder(bool inLargeArea)
{
    // Checked for existence first, then for a picture that loads; if either fails, both boxes stay
    // as they were.
    if (!FileExists(placeholderPath()))
        return;
    const Picture placeholder = LoadPicture(placeholderPath());
    if (placeholder.isNull())
        return;
    ImgPic->setPicture(placeholder);
    // inLargeArea also puts the picture in ImgJM, the area shown in place of the browser.
    if (inLargeArea)
        ImgJM->setPicture(placeholder);
}

QString Main::remoteCaption(int links) const
{
    return WindowTexts::remoteCaption(links, lstLinks->count());
}

QString Main::localCaption() const
{
    return WindowTexts::localCaption(lstLinks->count());
}

void Main::applyDownloadContext(const QString &pageAddress)
{
    // With no download service there is nothing to configure. With no browser, the context still
    // carries the referer but no User-Agent or cookies.
    if (!m_services.download)
        return;
    DownloadContext context;
    if (WebBrowser1) {
        context.userAgent = WebBrowser1->userAgent();
        context.cookies = WebBrowser1->netscapeCookies();
    }
    // Only a web page is a referrer; a blank or error page sends none.
    if (IsWebAddress(pageAddress))
        context.referer = pageAddress.toUtf8();
    m_services.download->setContext(context);
}
