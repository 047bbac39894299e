#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/downloader.h"
#include "platform/messagebox.h"
#include "platform/textfile.h"
#include "shell/imagebox.h"
#include "shell/utils.h"
#include "shell/windowtexts.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace {

// The key comes from the address, so it may hold a "/" ("…/a/b" gives
// "a/b"); left as it is, it would put the temporary file into a subfolder or
// outside the tool folder altogether.
QString temporaryPreviewFile(const QString &extensionKey)
{
    QString name = QStringLiteral("temp.") + extensionKey;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return AppPath() + name;
}
} // namespace

void Main::Command1_Click()
{
    const QString selected = Text1[1]->text();
    if (selected.isEmpty()) {
        m_services.messages->message(this, WindowTexts::noSelection());
        return;
    }
    // The key is taken before trimming: a trailing space is part of it.
    const QString extensionKey = ExtensionKey(selected);

    QString file;
    if (isRemoteMode()) {
        const QString address = selected.trimmed();
        file = temporaryPreviewFile(extensionKey);
        if (FileExists(file))
            QFile::remove(file);
        int result = -1;
        if (m_services.download) {
            applyDownloadContext(WebBrowser1 ? WebBrowser1->currentAddress() : QString());
            result = m_services.download->URLDownloadToFile(address, file);
        }
        if (result != 0)
            file.clear();
    } else if (FileExists(selected)) {
        file = selected;
    }

    if (file.isEmpty()) {
        showPlaceholder(true);
        Labdx->setText(WindowTexts::neutralSize());
        if (WebBrowser1)
            WebBrowser1->setVisible(true);
        ImgJM->setVisible(false);
        return;
    }

    showFile(file, extensionKey);
    Labdx->setText(QStringLiteral("文件大小：") + FormatSize(FileLength(file)));
    if (WebBrowser1)
        WebBrowser1->setVisible(false);
    ImgJM->setVisible(true);
}

void Main::showFile(const QString &path, const QString &extensionKey)
{
    static const QStringList standardKeys = {QStringLiteral("bmp"), QStringLiteral("gif"),
                                             QStringLiteral("jpg"), QStringLiteral("peg")};
    if (standardKeys.contains(extensionKey)) {
        // The standard loader's failure keeps what the views showed before.
        const Picture picture = LoadPicture(path);
        if (!picture.isNull()) {
            ImgPic->setPicture(picture);
            ImgJM->setPicture(picture);
        }
        return;
    }
    // Any other format by content; a file it cannot read empties both views.
    const Picture picture = LoadPictureOnWhite(path);
    ImgPic->setPicture(picture);
    ImgJM->setPicture(picture);
}
