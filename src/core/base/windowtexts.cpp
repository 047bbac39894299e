/*
 * Returns the tool's fixed window texts, built fresh on each call; the caption functions put their
 * counts into the shared list caption with QString::arg.
 */
#include "core/base/windowtexts.h"

namespace WindowTexts {

QString productName()
{
    return QStringLiteral("Gleanfold");
}

QString version()
{
    // Major and minor join with a dot: 2 and 5 give "2.5".
    return QString::number(GLEANFOLD_VERSION_MAJOR) + QLatin1Char('.') +
           QString::number(GLEANFOLD_VERSION_MINOR);
}

QString startPage()
{
    return QStringLiteral("https://www.gleanfold.org/");
}

QString makerPage()
{
    return QStringLiteral("https://www.gleanfold.org/download/");
}

QString listCaption()
{
    return QStringLiteral("[采集图片列表]");
}

QString remoteCaption(int links, int n)
{
    // Each arg fills the lowest remaining marker, so links goes to %1 and n to %2.
    return QStringLiteral("[采集图片列表]-共读取到%1个链接，有效图片链接%2个").arg(links).arg(n);
}

QString scrollCaption(int links, int n)
{
    return QStringLiteral("[采集图片列表]-滚动加载中，共读取到%1个链接，有效图片链接%2个")
        .arg(links)
        .arg(n);
}

QString localCaption(int n)
{
    return QStringLiteral("[采集图片列表]-共导入%1个图片文件").arg(n);
}

QString neutralSize()
{
    return QStringLiteral("文件大小[..]");
}

QString noSelection()
{
    return QStringLiteral("请先单击左边列表选择一个图片地址（或文件）！");
}

} // namespace WindowTexts
