#pragma once
// The window's message boxes, answered the moment they show: a benchmark
// runs unattended, so notices are read and closed, and the error box is
// answered "go on". The texts are kept (CR line breaks, as the window has
// them) and, when asked, printed. A box is seen as it shows, not looked for
// by a timer: the idle benchmark counts every wake-up of the program.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdio>

class MessageBoxes : public QObject {
public:
    explicit MessageBoxes(bool print = false)
        : Print(print)
    {
        qApp->installEventFilter(this);
    }
    ~MessageBoxes() override { qApp->removeEventFilter(this); }
    QStringList Texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                // Answered from the box's own loop, once it runs.
                QTimer::singleShot(0, box, [this, guard = QPointer<QMessageBox>(box)] {
                    if (guard)
                        Answer(guard);
                });
            }
        }
        return false;
    }

private:
    void Answer(QMessageBox *box)
    {
        if (!box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        QString text = box->text();
        text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        Texts << text;
        if (Print)
            std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
        box->done(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
    }
    bool Print = false;
};
