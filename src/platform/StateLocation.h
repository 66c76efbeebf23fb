#pragma once
// Where the reader keeps its state files: beside the program file (a build
// folder, an unpacked copy that the user gave its state files), or, for an
// installed program, in the user's configuration folder.
//
// The program is "installed" when both hold:
//   - its shared files are in <bin>/../share/tessavon-reader/ (the language
//     file tessavon-readerLng.ini lies there), and
//   - none of its state files (<stem>.ini, <stem>Lib.ini, <stem>Dic.ini) lies
//     beside the program file.
// Whether the program's folder is writable plays no part: root can write
// /usr/bin, and that must not turn /usr/bin into a settings folder.
#include <QString>

namespace platform {

struct StateLocation {
    bool Installed = false;
    // Folder of the settings, library and dictionary files.
    QString StateFolder;
    // Folder of the shared files (language file, help pages).
    QString ShareFolder;
    // The file-name stem of the program ("tessavon-reader").
    QString Stem;

    // Decides the mode from the program's absolute path. `configHome` is the
    // user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
    static StateLocation Find(const QString &programPath, const QString &configHome);
    // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
    static QString ConfigHome();

    // Installed mode: creates the per-user folder (0700) and the empty
    // settings, library and dictionary files that are missing, so that the
    // program keeps its state. Refuses a folder that is a link or belongs to
    // someone else. Does nothing for a program with its state beside it.
    bool Prepare(QString *error = nullptr) const;

    QString StatePath(const QString &suffix) const; // StateFolder/<stem><suffix>
    // The language file: the per-user copy when there is one (installed
    // mode), else the one in the share folder or beside the program.
    QString LanguagePath() const;
    // The help page: help/index.html in the share folder, or beside the program.
    QString HelpPath() const;
};

} // namespace platform
