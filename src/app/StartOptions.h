#pragma once
// The command line and the state-file paths derived from the program's path.
#include <QString>
#include <QStringList>

namespace app {

struct StartOptions {
    QString ProgramPath;   // absolute path of the running program file
    QStringList Arguments; // without the program name
    bool NoTts = false;    // "/notts"
    bool LowMem = false;   // "/lowmem"

    static StartOptions FromArguments(const QString &programPath, const QStringList &arguments);
    // Whole-argument, case-insensitive match.
    bool HasSwitch(const QString &sw) const;
    // First argument, the only one that may name a book.
    QString FirstArgument() const { return Arguments.isEmpty() ? QString() : Arguments.first(); }
};

// Replaces the program path's extension (text after the last "." that comes
// after the last "/") by `ext`, or appends it when there is none.
QString ReplaceExtension(const QString &path, const QString &ext);

struct StatePaths {
    QString ConfigPath, DictPath, LibPath, LangPath, TempPath;
    QString TempFolder; // private per-user folder that holds TempPath
    QString HelpPath;   // the help page
    bool Installed = false; // state in the user's configuration folder
};

// Working files live in a private folder of the temporary directory
// ($TMPDIR, else /tmp) that only this user can enter; it is created 0700 and
// refused when someone else owns it or it is a link.
// A program with its state files beside it keeps them there; an installed
// one (platform::StateLocation) keeps them in ~/.config/tessavon-reader/,
// which `prepare` creates with empty state files.
StatePaths FormStatePaths(const QString &programPath, bool prepare = false);
QString PrivateTempFolder(QString *error = nullptr);

} // namespace app
