#pragma once
// The window's message boxes, answered the moment they show: a benchmark
// runs unattended, so notices are read and closed, and the error box is
// answered "go on". The texts are kept (CR line breaks, as the window has
// them) and, when asked, printed.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>

class MessageBoxes {
public:
    explicit MessageBoxes(bool print = false)
    {
        QObject::connect(&Watch, &QTimer::timeout, [this, print] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                QString text = box->text();
                text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
                Texts << text;
                if (print)
                    std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
                box->done(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
            }
        });
        Watch.start(20);
    }
    QStringList Texts;

private:
    QTimer Watch;
};
