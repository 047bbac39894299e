/*
 * Builds every message the command line prints, in Chinese, each returned as a ready QString. The
 * functions that take arguments fill their placeholders with QString::arg. The help texts set out
 * the commands, the options and the exit codes 0 to 3; callers choose which text to show and where
 * it goes.
 */
#include "cli/clitexts.h"

#include "core/base/windowtexts.h"

namespace CliTexts {

QString help()
{
    return QStringLiteral("用法：gleanfold [Qt 选项]\n"
                          "      gleanfold collect [选项] 网址...\n"
                          "      gleanfold compress [--backup] 路径...\n"
                          "\n"
                          "不带参数时打开窗口。\n"
                          "  collect   在后台用浏览器引擎打开网页，采集其中的图片（无需显示器）\n"
                          "  compress  把图片文件和文件夹（含子文件夹）中的图片压缩为 JPEG\n"
                          "\n"
                          "  -h, --help     显示帮助（gleanfold collect --help 显示该命令的选项）\n"
                          "  --version      显示版本\n"
                          "\n"
                          "退出码：0 全部成功；1 部分图片失败；2 用法错误；3 没有网页能打开。\n"
                          "每个网页在日志 mylog.txt 中写一段记录，与窗口相同。\n");
}

// Collect's options with their defaults: output to the current folder, one page at a time, and a
// 60-second timeout. --json names the keys of each line written to standard output.
QString collectHelp()
{
    return QStringLiteral(
        "用法：gleanfold collect [选项] 网址...\n"
        "在后台打开每个网页，按窗口的规则采集图片并存放。\n"
        "\n"
        "  -o, --out 文件夹    存放路径（默认为当前文件夹）\n"
        "  --deep              深度采集（懒加载、高清、大图链接）\n"
        "  --scroll            自动滚动加载（无限滚动页面）\n"
        "  --min-size 宽x高    不采集已知尺寸小于此值的图片，如 800x600\n"
        "  --compress          自动压缩采集图片\n"
        "  --backup            压缩前备份图片\n"
        "  --list              只列出图片地址（每行一个），不下载\n"
        "  --urls 文件         从文件读取网址，每行一个；- 为标准输入\n"
        "  --jobs N            同时打开的网页数（默认 1）\n"
        "  --timeout 秒        网页超过此时间未打开完即算失败（默认 60）\n"
        "  --json              每个网页在标准输出写一行 JSON：address、entries、\n"
        "                      stored、compressed、failed、bytesBefore、bytesAfter\n"
        "  -h, --help          显示本帮助\n"
        "\n"
        "退出码：0 全部成功；1 部分图片或网页失败；2 用法错误；3 没有网页能打开。\n");
}

// Its exit codes stop at 2, because compress opens no web page.
QString compressHelp()
{
    return QStringLiteral("用法：gleanfold compress [--backup] 路径...\n"
                          "把图片文件，以及文件夹和其子文件夹中的图片，压缩为 JPEG（质量 80）。\n"
                          "\n"
                          "  --backup     压缩前备份图片（压缩结果另存为“压缩_”开头的副本）\n"
                          "  -h, --help   显示本帮助\n"
                          "\n"
                          "退出码：0 全部压缩成功；1 部分失败；2 用法错误。\n");
}

// The product name and version joined by a space and ended by a newline, both taken from the
// window's texts so the two always agree.
QString version()
{
    return WindowTexts::productName() + u' ' + WindowTexts::version() + u'\n';
}

QString usageHint()
{
    return QStringLiteral("运行 gleanfold --help 查看用法。");
}

QString unknownCommand(const QString &word)
{
    return QStringLiteral("未知的命令：%1").arg(word);
}

QString unknownOption(const QString &option)
{
    return QStringLiteral("未知的选项：%1").arg(option);
}

QString missingValue(const QString &option)
{
    return QStringLiteral("选项 %1 缺少值").arg(option);
}

QString badValue(const QString &option, const QString &value)
{
    // The two-argument arg fills %1 and %2 at once, so a % inside the option or the value is not
    // read as a placeholder.
    return QStringLiteral("选项 %1 的值无效：%2").arg(option, value);
}

QString noAddresses()
{
    return QStringLiteral("请给出至少一个网址");
}

QString badAddress(const QString &address)
{
    return QStringLiteral("不是 http 或 https 网址：%1").arg(address);
}

QString unreadableList(const QString &file)
{
    return QStringLiteral("无法读取网址列表：%1").arg(file);
}

QString noPaths()
{
    return QStringLiteral("请给出至少一个图片文件或文件夹");
}

QString unusableFolder(const QString &folder)
{
    return QStringLiteral("无法使用存放路径：%1").arg(folder);
}

QString missingPath(const QString &path)
{
    return QStringLiteral("找不到：%1").arg(path);
}

QString noPictures()
{
    return QStringLiteral("没有找到可压缩的图片");
}

QString unnamedPictures(const QString &folder, int count)
{
    // With folder "a" and count 3, the folder fills %1 and the number fills %2.
    return QStringLiteral("%1：有%2个图片的文件名无法识别，未压缩").arg(folder).arg(count);
}

QString pageFailed(const QString &address)
{
    return QStringLiteral("网页打开失败：%1").arg(address);
}

QString pageTimedOut(const QString &address, int seconds)
{
    // The seconds go into %1 and the address into %2, matching the order of the text.
    return QStringLiteral("网页 %1 秒内未打开完：%2").arg(seconds).arg(address);
}

QString picturesFailed(const QString &where, int failed, const QString &log)
{
    // The chained arg calls fill %1 to %3 in turn: the place, the number failed, then the log
    // path.
    return QStringLiteral("%1：%2 个图片失败，详见日志 %3").arg(where).arg(failed).arg(log);
}

QString pageProgress(int page, int pages)
{
    return QStringLiteral("网页 %1/%2").arg(page).arg(pages);
}

QString bytesProgress(const QString &bytes, const QString &perSecond)
{
    // Fills both values in one call, so a % inside the byte text cannot be taken as the
    // placeholder for the speed.
    return QStringLiteral("已存 %1 %2/秒").arg(bytes, perSecond);
}

} // namespace CliTexts
