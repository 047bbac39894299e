/*
 * Decides whether the arguments belong to the command line. If they do, it parses the "compress"
 * or "collect" command into its option structure, creates the Qt application object that command
 * needs and hands over to its runner. Parsing reads the words through a Words cursor. Every bad
 * word throws a UsageError, which RunCommandLine catches in one place and turns into a message and
 * the usage exit code. A help word among a command's words makes its parser return nothing, so
 * that command's help is printed instead. Help, version and all parsing are handled before any
 * application object exists.
 */
#include "cli/commandline.h"

#include "cli/clitexts.h"
#include "cli/commands.h"
#include "cli/headless.h"
#include "core/base/utils.h"
#include "core/base/windowtexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

// Thrown by every parsing step on a bad word and caught only in RunCommandLine, whose usage()
// prints the text and returns ExitCode::Usage.
struct UsageError
{
    QString text;
};

bool isHelp(const QString &word)
{
    return word == u"-h" || word == u"--help";
}

// The words after the command, options and operands apart. An option's value
// comes as the next word or after "=" (--out=DIR); "--" ends the options.
class Words
{
public:
    explicit Words(QStringList words) : m_words(std::move(words)) {}

    // A long option written with "=" is split here: "--timeout=30" gives the word "--timeout" and
    // the pending value "30". After "--" nothing is split, so an operand such as "--a=b" stays
    // whole. The pending value is reset for every word so it never carries over to a later option.
    bool next(QString &word)
    {
        if (m_at >= m_words.size())
            return false;
        word = m_words[m_at++];
        m_value.reset();
        if (!m_operandsOnly && word.startsWith(u"--") && word.contains(u'=')) {
            m_value = word.mid(word.indexOf(u'=') + 1);
            word.truncate(word.indexOf(u'='));
        }
        return true;
    }
    // "--" reports itself as an option once and switches to operands only, which is why the
    // parsers skip it. A lone "-" is not an option because of the size check.
    bool isOption(const QString &word)
    {
        if (m_operandsOnly)
            return false;
        if (word == u"--") {
            m_operandsOnly = true;
            return true;
        }
        return word.size() > 1 && word.startsWith(u'-');
    }
    bool operandsOnly() const { return m_operandsOnly; }
    // The "=" value wins. Otherwise the following word is consumed whatever it looks like, so "-o
    // --deep" sets the folder to "--deep". It throws when no word is left.
    QString value(const QString &option)
    {
        if (m_value)
            return *m_value;
        if (m_at >= m_words.size())
            throw UsageError{CliTexts::missingValue(option)};
        return m_words[m_at++];
    }
    // Flags refuse an "=" value, so "--deep=yes" is a usage error instead of being quietly
    // accepted.
    void noValue(const QString &option) const
    {
        if (m_value)
            throw UsageError{CliTexts::badValue(option, *m_value)};
    }

private:
    QStringList m_words;
    qsizetype m_at = 0;
    std::optional<QString> m_value;
    bool m_operandsOnly = false;
};

// toInt fails on non-digits and on values beyond int. Values below least are refused too: "--jobs
// 0" with least 1 is an error.
int number(const QString &option, const QString &text, int least)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < least)
        throw UsageError{CliTexts::badValue(option, text)};
    return n;
}

// Lower-casing lets "X" split like "x". "800x600" gives QSize(800, 600), while "800" or "1x2x3"
// have the wrong number of parts and are refused. A side of zero is allowed.
QSize sizeBound(const QString &option, const QString &text)
{
    const QStringList parts = text.toLower().split(QRegularExpression(QStringLiteral("[x×*]")));
    if (parts.size() != 2)
        throw UsageError{CliTexts::badValue(option, text)};
    return QSize(number(option, parts[0], 0), number(option, parts[1], 0));
}

// "-" reads standard input instead of a file. The whole source is read at once, and each line is
// trimmed. Blank lines and lines starting with "#" are skipped.
QStringList addressesFrom(const QString &source)
{
    QFile file;
    const bool opened = source == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(source), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw UsageError{CliTexts::unreadableList(source)};
    QStringList addresses;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString address = QString::fromUtf8(line).trimmed();
        if (!address.isEmpty() && !address.startsWith(u'#'))
            addresses.append(address);
    }
    return addresses;
}

void checkAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw UsageError{CliTexts::badAddress(address)};
}

// Help returns before the later checks, so "collect --help" works without addresses. An earlier
// bad word still throws first. Operands and --urls lists join the addresses in the order given,
// and every address is checked only after all the words are read.
std::optional<CollectOptions> parseCollect(Words words)
{
    CollectOptions options;
    QString out = QDir::currentPath();
    for (QString word; words.next(word);) {
        if (!words.isOption(word)) {
            options.addresses.append(word);
            continue;
        }
        if (word == u"--")
            continue;
        if (isHelp(word))
            return std::nullopt;
        if (word == u"-o" || word == u"--out")
            out = words.value(word);
        else if (word == u"--min-size")
            options.minSize = sizeBound(word, words.value(word));
        else if (word == u"--urls")
            options.addresses += addressesFrom(words.value(word));
        else if (word == u"--jobs")
            options.jobs = number(word, words.value(word), 1);
        else if (word == u"--timeout")
            options.timeoutSeconds = number(word, words.value(word), 1);
        else {
            // What is left are plain flags. Any other word maps to null and is an unknown option.
            bool *flag = word == u"--deep"       ? &options.deep
                         : word == u"--scroll"   ? &options.scroll
                         : word == u"--compress" ? &options.compress
                         : word == u"--backup"   ? &options.backup
                         : word == u"--list"     ? &options.list
                         : word == u"--json"     ? &options.json
                                                 : nullptr;
            if (!flag)
                throw UsageError{CliTexts::unknownOption(word)};
            words.noValue(word);
            *flag = true;
        }
    }
    if (options.addresses.isEmpty())
        throw UsageError{CliTexts::noAddresses()};
    for (const QString &address : std::as_const(options.addresses))
        checkAddress(address);
    // In list mode the folder is not created, but it is still made absolute below.
    if (!options.list && !QDir().mkpath(out))
        throw UsageError{CliTexts::unusableFolder(out)};
    // Relative folders resolve against the current directory, and cleanPath folds "." and ".."
    // parts: "a/../out" becomes the absolute path of "out".
    options.out = FolderWithSeparator(QDir::cleanPath(QDir(out).absolutePath()));
    return options;
}

// The only option is --backup. The paths are not checked here; RunCompress reports those that do
// not exist.
std::optional<CompressOptions> parseCompress(Words words)
{
    CompressOptions options;
    for (QString word; words.next(word);) {
        if (!words.isOption(word)) {
            options.paths.append(word);
            continue;
        }
        if (word == u"--")
            continue;
        if (isHelp(word))
            return std::nullopt;
        if (word != u"--backup")
            throw UsageError{CliTexts::unknownOption(word)};
        words.noValue(word);
        options.backup = true;
    }
    if (options.paths.isEmpty())
        throw UsageError{CliTexts::noPaths()};
    return options;
}

int usage(const QString &text)
{
    PrintError(u"gleanfold: " + text);
    PrintError(CliTexts::usageHint());
    return ExitCode::Usage;
}

// The library's own chatter (the engine's GL set-up, runtime folders) is not
// an error of the user's: standard error keeps only what is.
void quietLibraries(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Only critical and fatal messages reach standard error; debug, info and warning messages are
    // dropped.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PrintError(text);
}

void printHelp(const QString &text)
{
    // No newline is added, so each help text carries its own.
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

// "collect" or "--help" goes to the command line. "-style fusion" opens the window, and so does a
// lone "-".
bool IsCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return false;
    const QString first = QString::fromLocal8Bit(argv[1]);
    return !first.startsWith(u'-') || isHelp(first) || first == u"--version";
}

int RunCommandLine(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    // IsCommandLine guarantees at least one word; RunCommandLine must only be called after it
    // returned true, or takeFirst has nothing to take.
    const QString command = words.takeFirst();
    if (isHelp(command)) {
        printHelp(CliTexts::help());
        return ExitCode::Done;
    }
    if (command == u"--version") {
        printHelp(CliTexts::version());
        return ExitCode::Done;
    }
    // Installed before any application object is created, so messages from its set-up already pass
    // through the filter.
    qInstallMessageHandler(quietLibraries);
    try {
        if (command == u"compress") {
            const std::optional<CompressOptions> options = parseCompress(Words(words));
            if (!options) {
                printHelp(CliTexts::compressHelp());
                return ExitCode::Done;
            }
            // Pictures only: no display, no browser engine.
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(WindowTexts::productName());
            return RunCompress(*options);
        }
        if (command == u"collect") {
            const std::optional<CollectOptions> options = parseCollect(Words(words));
            if (!options) {
                printHelp(CliTexts::collectHelp());
                return ExitCode::Done;
            }
            // The engine draws nowhere: no display needed.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Qt WebEngine needs shared OpenGL contexts, and the attribute only works if it is set
            // before the application object exists.
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
            QApplication app(argc, argv);
            QCoreApplication::setApplicationName(WindowTexts::productName());
            return RunCollect(*options);
        }
        throw UsageError{CliTexts::unknownCommand(command)};
    } catch (const UsageError &error) {
        return usage(error.text);
    }
}
