#pragma once
// Tells screen readers of what happened where no focus moves: reading
// started or stopped, a jump's new position, the sleep timer's end. The
// toolkit has no announcement event here, so the announcer is a notice (a
// notification object on the accessibility bus) that shows itself anew
// with each text; Orca speaks a notification when it appears. It paints
// nothing and takes no input.
#include <QWidget>

namespace app {

class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget *parent);

    void Say(const QString &text);
    QString Text() const { return Current; }

protected:
    void paintEvent(QPaintEvent *) override { }

private:
    QString Current;
};

} // namespace app
