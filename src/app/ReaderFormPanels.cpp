// The three side panels over the page area: contents, library, dictionary.
// At most one of them shows at a time.
#include "app/ReaderForm.h"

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

void TReaderForm::TOC_Toggle_Click()
{
    if (DictPanel->isVisible())
        Dict_Toggle_Click();
    if (Lib_Panel->isVisible())
        Lib_Toggle_Click();
    StylePanel(TOC_Panel, Panel14, Panel25, Panel24, TOC_List, PageFont, ColorFromValue(FontColorValue));
    TOC_Panel->move(0, 0);
    if (BookFile.isEmpty()) {
        ToolButton14->setChecked(false);
        return;
    }
    TOC_Panel->setVisible(!TOC_Panel->isVisible());
    const bool shown = TOC_Panel->isVisible();
    ToolButton14->setChecked(shown);
    Panel9->setVisible(!shown);
    Panel12->setVisible(!shown);
    Panel33->move(Panel32->width() - 15, Panel33->y());
    if (shown) {
        TOC_Panel->raise();
        Panel25->move(Panel14->width() - 15, 1);
        TOC_List->clear();
        auto add = [this](const QString &caption, const QString &text) {
            auto *item = new QTreeWidgetItem(TOC_List, {caption, text});
            return item;
        };
        add(QStringLiteral("0"), QStringLiteral("-->"));
        for (const QByteArray &entry : TocLines) {
            const QString decoded = DecodeBookLine(entry);
            const qsizetype bar = decoded.indexOf(QLatin1Char('|'));
            add(decoded.left(bar), bar < 0 ? QString() : decoded.mid(bar + 1));
        }
        add(QString::number(LastLine), QStringLiteral("<--"));
        TOC_List->setColumnWidth(1, qMax(0, TOC_List->width() - 71));
        // Mark the entry before the spread.
        for (int i = 0; i < TOC_List->topLevelItemCount(); ++i) {
            if (core::StrToInt(TOC_List->topLevelItem(i)->text(0)) >= Layout.SpreadLine) {
                if (i > 0)
                    TOC_List->setCurrentItem(TOC_List->topLevelItem(i - 1));
                else
                    TOC_List->setCurrentItem(nullptr);
                break;
            }
        }
        TOC_List->setFocus();
    } else {
        FocusActiveRichEdit();
        TOC_List->clear();
    }
}

void TReaderForm::TOC_ListDblClick()
{
    QTreeWidgetItem *item = TOC_List->currentItem();
    if (!item || !item->isSelected())
        return;
    GoToLine(core::StrToInt(item->text(0)) - 1);
    TOC_Toggle_Click();
}

// ---- library ----------------------------------------------------------------------

void TReaderForm::RefreshLibraryList()
{
    const int selected = Lib_List->indexOfTopLevelItem(Lib_List->currentItem());
    Lib_List->clear();
    for (const library::LibraryEntry &e : Books.Entries()) {
        auto *item = new QTreeWidgetItem(Lib_List, {e.Caption, e.Type, e.SizeText, e.Path, e.PositionText});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    if (selected >= 0 && selected < Lib_List->topLevelItemCount())
        Lib_List->setCurrentItem(Lib_List->topLevelItem(selected));
}

void TReaderForm::Lib_Toggle_Click()
{
    if (DictPanel->isVisible())
        Dict_Toggle_Click();
    if (TOC_Panel->isVisible())
        TOC_Toggle_Click();
    StylePanel(Lib_Panel, Panel32, Panel33, Panel31, Lib_List, PageFont, ColorFromValue(FontColorValue));
    Lib_Panel->move(0, 0);
    Lib_Panel->setVisible(!Lib_Panel->isVisible());
    const bool shown = Lib_Panel->isVisible();
    ToolButton20->setDown(shown);
    Panel9->setVisible(!shown);
    Panel12->setVisible(!shown);
    Panel33->move(Panel32->width() - 15, 1);
    if (shown) {
        Lib_Panel->raise();
        Lib_List->setFocus();
    } else {
        FocusActiveRichEdit();
    }
}

void TReaderForm::Lib_ListDblClick()
{
    QTreeWidgetItem *item = Lib_List->currentItem();
    if (!item)
        return;
    const QString path = item->text(3);
    if (QFileInfo(path).isFile()) {
        Lib_Toggle_Click();
        LoadBook(path, true);
    } else {
        Lib_RemoveClick();
    }
}

void TReaderForm::Lib_EditClick()
{
    if (QTreeWidgetItem *item = Lib_List->currentItem())
        Lib_List->editItem(item, 0);
}

void TReaderForm::Lib_RemoveClick()
{
    QTreeWidgetItem *item = Lib_List->currentItem();
    if (!item)
        return;
    const int next = Books.Remove(Lib_List->indexOfTopLevelItem(item));
    RefreshLibraryList();
    Lib_List->setCurrentItem(next >= 0 ? Lib_List->topLevelItem(next) : nullptr);
}

void TReaderForm::Lib_AddFileClick()
{
    const QString file = AskOpenFileName();
    if (file.isEmpty())
        return;
    Books.LibraryAddFile(file);
    RefreshLibraryList();
}

void TReaderForm::ConnectLibraryPanel()
{
    connect(Lib_Open, &QAction::triggered, this, [this] { Lib_ListDblClick(); });
    connect(Lib_Edit, &QAction::triggered, this, [this] { Lib_EditClick(); });
    connect(Lib_Remove, &QAction::triggered, this, [this] { Lib_RemoveClick(); });
    connect(Lib_AddFile, &QAction::triggered, this, [this] { Lib_AddFileClick(); });
    for (QAction *a : {Lib_Open, Lib_Edit, Lib_Remove, Lib_AddFile})
        Lib_List->addAction(a);
    connect(Lib_List, &QTreeWidget::itemDoubleClicked, this, [this] { Lib_ListDblClick(); });
    connect(Lib_List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { LibPopup->popup(Lib_List->viewport()->mapToGlobal(p)); });
    connect(Lib_List, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (column == 0)
            Books.SetCaption(Lib_List->indexOfTopLevelItem(item), item->text(0));
    });
    connect(TOC_List, &QTreeWidget::itemDoubleClicked, this, [this] { TOC_ListDblClick(); });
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
    if (Lib_Panel->isVisible())
        Lib_Toggle_Click();
    if (TOC_Panel->isVisible())
        TOC_Toggle_Click();
    QPalette pal = DictPanel->palette();
    pal.setColor(QPalette::Window, ToolBarPanel->palette().color(QPalette::Window));
    DictPanel->setPalette(pal);
    DictPanel->move(0, 0);
    DictPanel->setVisible(!DictPanel->isVisible());
    if (DictPanel->isVisible()) {
        DictPanel->raise();
        Panel28->move(Panel27->width() - 15, 1);
    }
    FocusActiveRichEdit();
}

void TReaderForm::ConnectDictionaryPanel()
{
    connect(ToolButton7, &QToolButton::clicked, this, [this] { // Add
        if (EditFrom->text().isEmpty() || EditTo->text().isEmpty())
            return;
        Dict.Append(EditFrom->text() + QLatin1Char('=') + EditTo->text());
        RefreshDictionaryList();
        DictList->setCurrentRow(DictList->count() - 1);
        EditTo->clear();
        EditFrom->clear();
    });
    connect(ToolButton10, &QToolButton::clicked, this, [this] { // Remove
        const int row = DictList->currentRow();
        if (row < 0)
            return;
        const int next = Dict.Remove(row);
        RefreshDictionaryList();
        DictList->setCurrentRow(next);
    });
    connect(ToolButton11, &QToolButton::clicked, this, [this] { // Replace
        const int row = DictList->currentRow();
        if (EditFrom->text().isEmpty() || EditTo->text().isEmpty() || row < 0)
            return;
        Dict.Replace(row, EditFrom->text() + QLatin1Char('=') + EditTo->text());
        RefreshDictionaryList();
        EditFrom->clear();
        EditTo->clear();
    });
    connect(ToolButton12, &QToolButton::clicked, this, [this] { // Sort
        Dict.SortEntries();
        RefreshDictionaryList();
    });
    connect(DictList, &QListWidget::itemDoubleClicked, this, [this] {
        const int row = DictList->currentRow();
        if (row < 0)
            return;
        const QString entry = DictList->item(row)->text();
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        EditFrom->setText(eq < 0 ? entry : entry.left(eq));
        EditTo->setText(eq < 0 ? QString() : entry.mid(eq + 1));
    });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] {
        QString text = EditFrom->text();
        text.remove(QLatin1Char('*'));
        text.remove(QLatin1Char('$'));
        SayText(text);
    });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SayText(EditTo->text()); });
}

} // namespace app
