#pragma once

#include "harvest/documentsnapshot.h"
#include "imaging/codec.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class DesktopService;
class DownloadService;
class ImageBox;
class MessageBoxService;
class PickerService;
class WebBrowser;

// The platform services the window stands on, picked in one place (main.cpp
// for the real tool, the tests for scripted ones).
struct MainServices
{
    MessageBoxService *messages = nullptr;
    DesktopService *desktop = nullptr;
    PickerService *pickers = nullptr;
    DownloadService *download = nullptr;
    WebBrowser *browser = nullptr; // the window takes ownership
};

// The main window. Its controls are the tool's data model; handlers of each
// area live in that area's folder.
class Main : public QWidget
{
    Q_OBJECT
    friend class CollectionRun; // collect/collectionrun.cpp

public:
    explicit Main(const MainServices &services, QWidget *parent = nullptr);
    ~Main() override;

    // The load step: caption, settings, start page, history, placeholder.
    void Load();

    // Settings (shell/settings.cpp)
    void LoadSettings(const QString &file);
    void SaveSettings(const QString &file);

    // Address history (harvest/addressentry.cpp)
    void LoadHistory();
    void SaveHistory();

    // Public reads of a browser's document (harvest/pagecompletion.cpp,
    // harvest/textcapture.cpp)
    QString GetWebUrl(WebBrowser *browser);
    QString GetWebImg(WebBrowser *browser);
    QString getWebHtml(WebBrowser *browser);
    void CapturePageText();

    // Local picture selection (imaging/localselection.cpp)
    void ScanPictureFolder(QString &folder);

    bool isRemoteMode() const;
    bool isRunning() const { return m_running; }
    // The services, for tests that need to reach them.
    const MainServices &services() const { return m_services; }

    // Controls, named as the window's design names them.
    QGroupBox *Frame1[2] = {};
    QGroupBox *Frame2 = nullptr;
    QLabel *Label1[3] = {};
    QComboBox *Combo1 = nullptr;
    QPushButton *CmdOpen = nullptr;
    QCheckBox *Ck1[4] = {};
    QPushButton *CmdUD = nullptr;
    WebBrowser *WebBrowser1 = nullptr;
    ImageBox *ImgJM = nullptr;
    QRadioButton *Op1[2] = {};
    QLineEdit *Text1[2] = {};
    QPushButton *CmdXZ = nullptr;
    QPushButton *CmdDel = nullptr;
    QListWidget *lstLinks = nullptr;
    ImageBox *ImgPic = nullptr;
    QLabel *Labdx = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    ImageBox *Picture1 = nullptr;
    QTextEdit *LabTxt = nullptr;
    QPlainTextEdit *Text2 = nullptr;
    QPushButton *CmdSave = nullptr;
    ImageBox *ImgWeb = nullptr;

signals:
    // A collection run has finished (after its closing question).
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void connectHandlers();

    // Shared steps
    void showPlaceholder(bool inLargeArea); // me.jpg into ImgPic (and ImgJM)
    QString placeholderPath() const;
    QString remoteCaption(int links) const;
    QString localCaption() const;
    // Downloads present the pane's User-Agent and cookies, and the page as
    // Referer when it is a web page.
    void applyDownloadContext(const QString &pageAddress);

    // View controls (shell/viewcontrols.cpp)
    void holdSize();
    void CmdUD_Click();
    void ImgJM_Click();
    void ImgWeb_Click();
    void Op1_Click();
    void Text1_MouseMove(int index);
    void CmdXZ_Click();

    // Address entry (harvest/addressentry.cpp)
    void CmdOpen_Click();

    // Page completion (harvest/pagecompletion.cpp)
    void WebBrowser1_DocumentComplete(const DocumentSnapshot &document, const QUrl &url);
    void WebBrowser1_NewWindow2(bool *cancel);

    // Text capture (harvest/textcapture.cpp)
    void CmdSave_Click();
    void Text2_DblClick();

    // List handling (harvest/listhandling.cpp)
    void lstLinks_Click();
    void lstLinks_DblClick();
    void CmdDel_Click();

    // Preview (imaging/preview.cpp)
    void Command1_Click();
    void showFile(const QString &path, const QString &extensionKey);

    // Local selection (imaging/localselection.cpp)
    void Command3_Click();
    void Command4_Click();

    // Collection run (collect/collectionrun.cpp)
    void Command2_Click();

    MainServices m_services;
    bool m_running = false;        // a collection run is under way
    bool m_closeRequested = false; // the window was closed during a run
    bool m_settingsSaved = false;
};
