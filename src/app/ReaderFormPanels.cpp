// The three side panels over the page area: contents, library, dictionary.
// At most one of them shows at a time.
#include "app/ReaderForm.h"

#include "platform/AlignLayout.h"
#include "app/ImageBox.h"
#include "book/CodePages.h"
#include "core/CodePage.h"
#include "core/ReaderError.h"
#include "view/PageControl.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

namespace app {

namespace {
void StylePanel(QFrame *panel, QFrame *header, QFrame *close, QFrame *rule, QWidget *list, const QFont &pageFont,
                const QColor &text)
{
    Q_UNUSED(panel);
    QPalette rulePal = rule->palette();
    rulePal.setColor(QPalette::Window, text);
    rule->setPalette(rulePal);
    for (QWidget *w : close->findChildren<QWidget *>()) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::ButtonText, text);
        w->setPalette(pal);
    }
    QFont listFont = list->font();
    listFont.setFamily(pageFont.family());
    list->setFont(listFont);
    QPalette listPal = list->palette();
    listPal.setColor(QPalette::Text, text);
    list->setPalette(listPal);
    QFont headerFont = header->font();
    headerFont.setFamily(pageFont.family());
    headerFont.setBold(true);
    for (QLabel *l : header->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        l->setFont(headerFont);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
        l->adjustSize();
    }
}
} // namespace

// ---- contents -------------------------------------------------------------------

namespace {
// The entry the user has chosen: the current one when it is selected (the
// current row alone, which a list takes on when it gets the focus, is no
// choice), else any selected one.
QTreeWidgetItem *ChosenItem(QTreeWidget *list)
{
    QTreeWidgetItem *item = list->currentItem();
    if (item && item->isSelected())
        return item;
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void SelectOnly(QTreeWidget *list, QTreeWidgetItem *item)
{
    if (item) {
        list->setCurrentItem(item);
        list->scrollToItem(item);
    } else {
        list->clearSelection();
        list->setCurrentItem(nullptr);
    }
}
} // namespace

void TReaderForm::TOC_Toggle_Click()
{
    if (!DictPanel->isHidden())
        Dict_Toggle_Click();
    if (!Lib_Panel->isHidden())
        Lib_Toggle_Click();
    StylePanel(TOC_Panel, Panel14, Panel25, Panel24, TOC_List, PageFont, ColorFromValue(FontColorValue));
    TOC_Panel->move(0, 0);
    // Without a book there is nothing to list; a panel still open from a
    // book that has been closed since can always be closed, though.
    if (Book.BookFile().isEmpty() && TOC_Panel->isHidden()) {
        ToolButton14->setChecked(false);
        return;
    }
    TOC_Panel->setVisible(TOC_Panel->isHidden());
    const bool shown = !TOC_Panel->isHidden();
    ToolButton14->setChecked(shown);
    Panel9->setVisible(!shown);
    Panel12->setVisible(!shown);
    Panel33->move(Panel32->width() - 15, Panel33->y());
    if (shown) {
        TOC_Panel->resize(Panel6->size());
        TOC_Panel->raise();
        platform::Realign(TOC_Panel); // a panel resized while hidden has not laid out its list yet
        Panel25->move(Panel14->width() - 15, 1);
        TOC_List->clear();
        QList<QTreeWidgetItem *> rows;
        rows.append(new QTreeWidgetItem({QStringLiteral("0"), QStringLiteral("-->")}));
        for (const QByteArray &entry : Book.TocLines()) {
            // Decoded like the pages; the number ends at the first "|", the
            // text may hold more of them.
            const QString decoded = Book.DecodeBookLine(entry);
            const qsizetype bar = decoded.indexOf(QLatin1Char('|'));
            rows.append(new QTreeWidgetItem(
                {bar < 0 ? decoded : decoded.left(bar), bar < 0 ? QString() : decoded.mid(bar + 1)}));
        }
        rows.append(new QTreeWidgetItem({ QString::number(Book.LastLine()), QStringLiteral("<--") }));
        TOC_List->addTopLevelItems(rows);
        TOC_List->setColumnWidth(0, 50);
        TOC_List->setColumnWidth(1, qMax(0, TOC_List->width() - 71));
        // Mark the entry before the spread.
        QTreeWidgetItem *marked = nullptr;
        for (int i = 0; i < rows.size(); ++i) {
            if (core::StrToInt(rows.at(i)->text(0)) >= Layout.SpreadLine) {
                marked = i > 0 ? rows.at(i - 1) : nullptr;
                break;
            }
        }
        SelectOnly(TOC_List, marked);
        TOC_List->setFocus();
    } else {
        FocusActiveRichEdit();
        TOC_List->clear();
    }
}

void TReaderForm::TOC_ListDblClick()
{
    QTreeWidgetItem *item = ChosenItem(TOC_List);
    if (!item)
        return;
    GoToLine(core::StrToInt(item->text(0)) - 1);
    TOC_Toggle_Click();
    AnnouncePosition();
}

// ---- library ----------------------------------------------------------------------

namespace {
QTreeWidgetItem *LibraryItem(const library::LibraryEntry &e)
{
    auto *item = new QTreeWidgetItem({e.Caption, e.Type, e.SizeText, e.Path, e.PositionText});
    item->setFlags(item->flags() | Qt::ItemIsEditable); // the caption can be renamed in place
    return item;
}

// Book gets what the type and size leave; path and position stay unseen.
void SetLibraryColumns(QTreeWidget *list)
{
    list->setColumnWidth(0, qMax(0, list->width() - 170));
    list->setColumnWidth(1, 80);
    list->setColumnWidth(2, 60);
    list->setColumnWidth(3, 0);
    list->setColumnWidth(4, 0);
}
} // namespace

void TReaderForm::RefreshLibraryList()
{
    const int selected = Lib_List->indexOfTopLevelItem(ChosenItem(Lib_List));
    const int scrolled = Lib_List->verticalScrollBar()->value();
    const QSignalBlocker quiet(Lib_List); // filling the list is no renaming
    Lib_List->clear();
    QList<QTreeWidgetItem *> items;
    for (const library::LibraryEntry &e : Books.Entries())
        items.append(LibraryItem(e));
    Lib_List->addTopLevelItems(items);
    if (selected >= 0 && selected < Lib_List->topLevelItemCount())
        Lib_List->setCurrentItem(Lib_List->topLevelItem(selected));
    Lib_List->verticalScrollBar()->setValue(scrolled);
}

void TReaderForm::Lib_Toggle_Click()
{
    if (!DictPanel->isHidden())
        Dict_Toggle_Click();
    if (!TOC_Panel->isHidden())
        TOC_Toggle_Click();
    StylePanel(Lib_Panel, Panel32, Panel33, Panel31, Lib_List, PageFont, ColorFromValue(FontColorValue));
    Lib_Panel->move(0, 0);
    Lib_Panel->setVisible(Lib_Panel->isHidden());
    const bool shown = !Lib_Panel->isHidden();
    ToolButton20->setDown(shown);
    Panel9->setVisible(!shown);
    Panel12->setVisible(!shown);
    if (shown) {
        Lib_Panel->resize(Panel6->size());
        Lib_Panel->raise();
        platform::Realign(Lib_Panel); // a panel resized while hidden has not laid out its list yet
        SetLibraryColumns(Lib_List);
    }
    Panel33->move(Panel32->width() - 15, 1);
    if (shown)
        Lib_List->setFocus();
    else
        FocusActiveRichEdit();
}

void TReaderForm::Lib_ListDblClick()
{
    QTreeWidgetItem *item = ChosenItem(Lib_List);
    if (!item)
        return;
    const QString path = item->text(3);
    if (QFileInfo(path).isFile()) {
        Lib_Toggle_Click();
        LoadBook(path, true); // from its beginning, whatever the entry's position says
    } else {
        Lib_RemoveClick();
    }
}

void TReaderForm::Lib_EditClick()
{
    if (QTreeWidgetItem *item = ChosenItem(Lib_List))
        Lib_List->editItem(item, 0);
}

void TReaderForm::Lib_RemoveClick()
{
    QTreeWidgetItem *item = ChosenItem(Lib_List);
    if (!item)
        return;
    const int next = Books.Remove(Lib_List->indexOfTopLevelItem(item));
    RefreshLibraryList();
    SelectOnly(Lib_List, next >= 0 ? Lib_List->topLevelItem(next) : nullptr);
}

void TReaderForm::Lib_AddFileClick()
{
    const QString file = AskOpenFileName();
    if (file.isEmpty())
        return;
    // Appended as it is: the new entry is neither selected nor scrolled to.
    if (AddBookToLibrary(file) >= 0) {
        const QSignalBlocker quiet(Lib_List);
        Lib_List->addTopLevelItem(LibraryItem(Books.At(Books.Count() - 1)));
    }
}

void TReaderForm::ConnectLibraryPanel()
{
    // Open (Enter), Rename (F2), Remove (F8) and Add file (Insert) act while
    // the list has the focus.
    Lib_Open->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)}); // shown as "Enter"
    connect(Lib_Open, &QAction::triggered, this, Guard([this] { Lib_ListDblClick(); }));
    connect(Lib_Edit, &QAction::triggered, this, Guard([this] { Lib_EditClick(); }));
    connect(Lib_Remove, &QAction::triggered, this, Guard([this] { Lib_RemoveClick(); }));
    connect(Lib_AddFile, &QAction::triggered, this, Guard([this] { Lib_AddFileClick(); }));
    for (QAction *a : {Lib_Open, Lib_Edit, Lib_Remove, Lib_AddFile})
        Lib_List->addAction(a);
    // A separator's text would be printed beside its line.
    for (QAction *a : LibPopup->actions())
        if (a->isSeparator())
            a->setText(QString());
    // A double click opens; a click on the selected entry starts renaming.
    Lib_List->setEditTriggers(QAbstractItemView::SelectedClicked);
    Lib_List->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the widths given count: the hidden path and position columns
    // must not stretch into view.
    Lib_List->header()->setStretchLastSection(false);
    TOC_List->header()->setStretchLastSection(false);
    TOC_List->setSelectionMode(QAbstractItemView::SingleSelection);
    TOC_List->setFocusPolicy(Qt::ClickFocus);
    connect(Lib_List, &QTreeWidget::itemDoubleClicked, this, Guard([this] { Lib_ListDblClick(); }));
    connect(Lib_List, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { LibPopup->popup(Lib_List->viewport()->mapToGlobal(p)); }));
    connect(Lib_List, &QTreeWidget::itemChanged, this, Guard([this](QTreeWidgetItem *item, int column) {
        if (column != 0)
            return;
        const int index = Lib_List->indexOfTopLevelItem(item);
        Books.SetCaption(index, item->text(0));
        // The stored caption may differ (no line breaks in the file).
        if (index >= 0 && index < Books.Count() && Books.At(index).Caption != item->text(0)) {
            const QSignalBlocker quiet(Lib_List);
            item->setText(0, Books.At(index).Caption);
        }
    }));
    connect(TOC_List, &QTreeWidget::itemDoubleClicked, this, Guard([this] { TOC_ListDblClick(); }));
}

// ---- dictionary -------------------------------------------------------------------

void TReaderForm::RefreshDictionaryList()
{
    const int selected = DictList->currentRow();
    DictList->clear();
    DictList->addItems(Dict.Entries());
    if (selected >= 0 && selected < DictList->count())
        DictList->setCurrentRow(selected);
}

void TReaderForm::Dict_Toggle_Click()
{
    if (!Lib_Panel->isHidden())
        Lib_Toggle_Click();
    if (!TOC_Panel->isHidden())
        TOC_Toggle_Click();
    QPalette pal = DictPanel->palette();
    pal.setColor(QPalette::Window, ToolBarPanel->palette().color(QPalette::Window));
    DictPanel->setPalette(pal);
    DictPanel->move(0, 0);
    DictPanel->setVisible(DictPanel->isHidden());
    if (!DictPanel->isHidden()) {
        DictPanel->raise();
        Panel28->move(Panel27->width() - 15, 1);
    }
    FocusActiveRichEdit();
}

void TReaderForm::ConnectDictionaryPanel()
{
    connect(ToolButton7, &QToolButton::clicked, this, Guard([this] { // Add
        if (EditFrom->text().isEmpty() || EditTo->text().isEmpty())
            return;
        Dict.Append(EditFrom->text() + QLatin1Char('=') + EditTo->text());
        RefreshDictionaryList();
        DictList->setCurrentRow(DictList->count() - 1);
        EditTo->clear();
        EditFrom->clear();
    }));
    connect(ToolButton10, &QToolButton::clicked, this, Guard([this] { // Remove
        const int row = DictList->currentRow();
        if (row < 0)
            return;
        const int next = Dict.Remove(row);
        RefreshDictionaryList();
        DictList->setCurrentRow(next);
    }));
    connect(ToolButton11, &QToolButton::clicked, this, Guard([this] { // Replace
        const int row = DictList->currentRow();
        if (EditFrom->text().isEmpty() || EditTo->text().isEmpty() || row < 0)
            return;
        Dict.Replace(row, EditFrom->text() + QLatin1Char('=') + EditTo->text());
        RefreshDictionaryList();
        EditFrom->clear();
        EditTo->clear();
    }));
    connect(ToolButton12, &QToolButton::clicked, this, Guard([this] { // Sort
        Dict.SortEntries();
        RefreshDictionaryList();
    }));
    connect(DictList, &QListWidget::itemDoubleClicked, this, Guard([this] { DictListDblClick(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, Guard([this] {
        QString text = EditFrom->text();
        text.remove(QLatin1Char('*'));
        text.remove(QLatin1Char('$'));
        SayText(text);
    }));
    connect(SpeedButton3, &QToolButton::clicked, this, Guard([this] { SayText(EditTo->text()); }));
}

// The dictionary entry in the list goes back into its fields (a double-click
// or Enter), to be changed and stored again by Replace.
void TReaderForm::DictListDblClick()
{
    const int row = DictList->currentRow();
    if (row < 0)
        return;
    const QString entry = DictList->item(row)->text();
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    EditFrom->setText(eq < 0 ? entry : entry.left(eq));
    EditTo->setText(eq < 0 ? QString() : entry.mid(eq + 1));
}

} // namespace app
