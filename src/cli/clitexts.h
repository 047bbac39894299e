#pragma once

#include <QString>

// Every text the command line shows, in the window's language.
namespace CliTexts {
QString help();                               // gleanfold --help
QString collectHelp();                        // gleanfold collect --help
QString compressHelp();                       // gleanfold compress --help
QString version();                            // gleanfold --version
QString usageHint();                          // after a usage error
QString unknownCommand(const QString &word);  // neither collect nor compress
QString unknownOption(const QString &option); // an option the command lacks
QString missingValue(const QString &option);  // an option without its value
QString badValue(const QString &option, const QString &value);
QString noAddresses();                                     // collect without an address
QString badAddress(const QString &address);                // not an http(s) address
QString unreadableList(const QString &file);               // --urls FILE cannot be read
QString noPaths();                                         // compress without a path
QString unusableFolder(const QString &folder);             // -o DIR cannot be made
QString missingPath(const QString &path);                  // compress PATH not there
QString noPictures();                                      // compress found nothing
QString unnamedPictures(const QString &folder, int count); // names not text
QString pageFailed(const QString &address);                // the page did not load
QString pageTimedOut(const QString &address, int seconds);
QString picturesFailed(const QString &where, int failed, const QString &log);
QString pageProgress(int page, int pages); // 网页 2/5
QString bytesProgress(const QString &bytes, const QString &perSecond);
} // namespace CliTexts
