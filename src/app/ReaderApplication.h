#pragma once
// The application object: routes any error that escapes an event handler,
// timer or message to the window's error policy.
#include <QApplication>
#include <QPointer>

#include "app/ReaderForm.h"

namespace app {

class ReaderApplication : public QApplication {
    Q_OBJECT
public:
    ReaderApplication(int &argc, char **argv);
    void SetErrorHandler(TReaderForm *form) { Form = form; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    QPointer<TReaderForm> Form;
};

// The program's entry: single instance, outside commands, the window.
int RunReader(int argc, char **argv);

} // namespace app
