#pragma once
// Lays children out by an alignment each (top, bottom, left, right, client or
// none), in the order they were added, the way the window's design describes
// its panels: top and bottom pieces span the width, left and right pieces sit
// between them, and the client piece fills what is left. A piece keeps its
// own size along its alignment; resizing it re-aligns its siblings.
#include <QLayout>
#include <QList>

namespace platform {

enum class Align { None, Top, Bottom, Left, Right, Client };

class AlignLayout : public QLayout {
public:
    explicit AlignLayout(QWidget *parent);
    ~AlignLayout() override;

    // Adds `w` (a child of the layout's widget) with an alignment. Right and
    // bottom pieces are placed from the far edge inwards in the order added.
    void Add(QWidget *w, Align align);
    void SetAlign(QWidget *w, Align align);
    Align AlignOf(const QWidget *w) const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Re-runs the alignment at once (after a piece changed its size).
    void Realign();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QLayoutItem *Item;
        Align How;
    };
    QList<Entry> Entries;
    bool Arranging = false;
};

// The alignment helper of a widget's layout, if it has one.
AlignLayout *AlignOfParent(QWidget *w);
void Realign(QWidget *parent);

} // namespace platform
