// The simple pad, find through the book, and auto-scroll.
#include "app/ReaderForm.h"

#include "platform/AlignLayout.h"
#include "app/ImageBox.h"
#include "book/CodePages.h"
#include "core/CodePage.h"
#include "core/ReaderError.h"
#include "core/Rounding.h"
#include "view/PageControl.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace app {

// ---- pad offsets: a line break counts as its two characters -----------------------

int TReaderForm::PadCaretOffset() const
{
    // The selection start, with one more character for every break before it.
    const int start = ReText->textCursor().selectionStart();
    return start + ReText->document()->findBlock(start).blockNumber();
}

int TReaderForm::PadTextLength() const
{
    const QTextDocument *doc = ReText->document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

int TReaderForm::PadOffsetToPosition(int offset) const
{
    if (offset <= 0)
        return 0;
    int position = 0;
    for (QTextBlock b = ReText->document()->begin(); b.isValid(); b = b.next()) {
        const int len = b.length() - 1; // without the break
        if (offset <= len)
            return position + offset;
        offset -= len;
        if (!b.next().isValid())
            return position + len;
        offset = qMax(0, offset - 2); // the break's two characters
        position += len + 1;
        if (offset == 0)
            return position;
    }
    return position;
}

void TReaderForm::LoadPadFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw core::ReaderError(
            core::Message::Keyed("Msg_CannotOpen", { file, core::SystemReason(f.errorString()) }));
    const QByteArray bytes = f.readAll();
    ReText->setPlainText(DecodePadText(bytes));
    ReTextSelectionChange();
}

QString TReaderForm::DecodePadText(const QByteArray &bytes) const
{
    // The encoding is decided from the file as a book's load decides it,
    // whatever encoding item the last book left checked: UTF-8 (a byte-order
    // mark, or valid UTF-8 with multi-byte sequences), else the DOS code page
    // when the text reads as one, else the font's code page.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (core::LooksLikeUtf8(bytes))
        return QString::fromUtf8(bytes);
    const bool oem = book::DetectCodePage(bytes.left(64 * 1024)) == 2;
    const core::CodePage codePage = core::CodePageForCharset(PageFontCharset);
    // Line by line, as the pages take a book's lines: a zero byte does not
    // end the rest of the text.
    QString text;
    text.reserve(bytes.size());
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        line.replace('\0', ' ');
        text += core::Decode(oem ? book::OemToAnsi(line) : line, codePage);
        if (end < bytes.size())
            text += u'\n';
        start = end + 1;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void TReaderForm::ReTextSelectionChange()
{
    const int p = PadCaretOffset();
    const int n = PadTextLength();
    PosEdit->setText(QString::number(p));
    Label6->setText(QStringLiteral("/ ") + QString::number(n));
    ProgressBar->setValue(int(core::RoundHalfEven(double(p) * 100.0 / double(n + 1))));
    // The caret's displayed line and column, counting wrapped lines.
    const QTextDocument *doc = ReText->document();
    const QTextCursor c = ReText->textCursor();
    const QTextBlock caretBlock = c.block();
    int line = caretBlock.blockNumber(), column = c.positionInBlock(), lineLength = caretBlock.length() - 1;
    int lines = doc->blockCount();
    if (ReText->lineWrapMode() != QPlainTextEdit::NoWrap) {
        // The pad lays out only the paragraphs in sight; the others are laid
        // out here once (they keep their layout until the text or the width
        // changes), so that the count covers the whole text.
        auto *docLayout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout());
        lines = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QTextLayout *layout = b.layout();
            if (docLayout && layout && layout->lineCount() == 0)
                docLayout->ensureBlockLayout(b);
            const int count = layout ? qMax(1, layout->lineCount()) : 1;
            if (b == caretBlock) {
                line = lines;
                const QTextLine tl = layout ? layout->lineForTextPosition(column) : QTextLine();
                if (tl.isValid()) {
                    line += tl.lineNumber();
                    column -= tl.textStart();
                    lineLength = tl.textLength(); // a wrapped line's trailing blank included
                }
            }
            lines += count;
        }
    }
    // The control counts the lines of its text: a line break at the end
    // opens no further line, and an empty control has none.
    if (doc->isEmpty())
        lines = 0;
    else if (doc->blockCount() > 1 && doc->lastBlock().length() == 1)
        --lines;
    StatusPanel(0)->setText(QStringLiteral("%1 (%2) : %3 (%4)").arg(line + 1).arg(lines).arg(column + 1).arg(
        lineLength));
    StatusPanel(1)->setText(QString::number(ProgressBar->value()) + QStringLiteral(" %"));
    StatusPanel(2)->setText(QString::number(core::RoundHalfEven(n / 1024.0)) + QStringLiteral(" Kb"));
}

QLabel *TReaderForm::StatusPanel(int i)
{
    if (StatusPanels.isEmpty()) {
        const int widths[] = {150, 60, 80, 50};
        for (int k = 0; k < 4; ++k) {
            auto *l = new QLabel(ReStatusBar);
            l->setObjectName(QStringLiteral("ReStatusPanel%1").arg(k));
            l->setFixedWidth(widths[k]);
            l->setFrameShape(QFrame::StyledPanel);
            l->setFrameShadow(QFrame::Sunken);
            if (k < 3)
                l->setAlignment(Qt::AlignCenter);
            ReStatusBar->addWidget(l);
            StatusPanels.append(l);
        }
    }
    return StatusPanels.at(i);
}

void TReaderForm::UseReText_Click()
{
    if (Loading)
        return; // a load runs (it lets events through): its book stays as it is
    // The book and its place are stored before the book is closed.
    CfgWriteTimer->stop();
    WriteCfgFile();
    CloseBook_Click();
    PadMode = true;
    BookPanel->hide();
    RePanel->show();
    if (auto *l = platform::AlignOfParent(this))
        l->SetAlign(RePanel, platform::Align::Client);
    ReTextSelectionChange();
    FormResize();
    ReText->setFocus();
}

void TReaderForm::ConnectPad()
{
    StatusPanel(0); // the four panels exist from the start
    // A separator's text would be printed beside its line.
    for (QAction *a : RePopupMenu->actions())
        if (a->isSeparator())
            a->setText(QString());
    connect(ReText, &QPlainTextEdit::cursorPositionChanged, this, Guard([this] { ReTextSelectionChange(); }));
    connect(ReText, &QPlainTextEdit::textChanged, this, Guard([this] { ReTextSelectionChange(); }));
    connect(RePopup_02, &QAction::triggered, this, Guard([this] { // Clear
        ReText->clear();
        ReText->document()->clearUndoRedoStacks();
    }));
    connect(RePopup_04, &QAction::triggered, ReText, &QPlainTextEdit::undo);
    connect(RePopup_06, &QAction::triggered, ReText, &QPlainTextEdit::cut);
    connect(RePopup_07, &QAction::triggered, ReText, &QPlainTextEdit::copy);
    connect(RePopup_08, &QAction::triggered, ReText, &QPlainTextEdit::paste);
    connect(tbWrap, &QAction::triggered, this, Guard([this] {
        ReText->setLineWrapMode(ReText->lineWrapMode() == QPlainTextEdit::NoWrap ? QPlainTextEdit::WidgetWidth
                                                                                 : QPlainTextEdit::NoWrap);
        tbWrap->setChecked(ReText->lineWrapMode() != QPlainTextEdit::NoWrap);
        ReTextSelectionChange();
    }));
}

// ---- find ------------------------------------------------------------------------

namespace {
const char FoundMark[] = "showsFound";

// The page picture lies over the page, so a match must be marked on the
// picture as well, the way the page marks its selection.
void PaintSelection(ImageBox *image, const view::PageControl *page, int lineHeight)
{
    const int start = page->SelStart(), end = page->SelStart() + page->SelLength();
    if (end <= start || lineHeight <= 0)
        return;
    QPixmap pix = image->Picture();
    QPainter p(&pix);
    p.setFont(page->font());
    // Measured as the picture draws its text, so the mark lies on the letters.
    const QFontMetricsF metrics(page->font(), &pix);
    for (int line = page->LineFromOffset(start); line >= 0 && line < page->LineCount(); ++line) {
        const int lineStart = page->LineIndex(line);
        if (lineStart < 0 || lineStart >= end)
            break;
        const QString text = page->LineText(line);
        const int from = qMax(start, lineStart) - lineStart;
        const int to = qMin<int>(end - lineStart, int(text.size()));
        if (to <= from)
            continue;
        const qreal x1 = metrics.horizontalAdvance(text.left(from));
        const qreal x2 = metrics.horizontalAdvance(text.left(to));
        const qreal top = qreal(lineHeight) * line;
        const QRectF band(x1, top, x2 - x1, lineHeight);
        p.fillRect(band, page->palette().color(QPalette::Highlight));
        p.setPen(page->palette().color(QPalette::HighlightedText));
        p.setClipRect(band);
        p.drawText(QPointF(0, top + metrics.ascent()), text);
        p.setClipping(false);
    }
    p.end();
    image->SetPicture(pix);
    image->setProperty(FoundMark, true);
}
} // namespace

void TReaderForm::FindDialogFind_Click()
{
    if (!FindDialog) {
        FindDialog = new QDialog(this);
        FindDialog->setObjectName(QStringLiteral("FindDialog"));
                FindDialog->setModal(false);
        auto *row = new QHBoxLayout(FindDialog);
        auto *label = new QLabel(FindDialog);
        label->setObjectName(QStringLiteral("FindWhat"));
        row->addWidget(label);
        FindEdit = new QLineEdit(FindDialog);
        FindEdit->setObjectName(QStringLiteral("FindText"));
        row->addWidget(FindEdit);
        auto *next = new QPushButton(FindDialog);
        next->setObjectName(QStringLiteral("FindNext"));
        next->setDefault(true);
        row->addWidget(next);
        connect(next, &QPushButton::clicked, this, Guard([this] { FindDialogFind(); }));
        // A click that moves the caret takes the mark of the match away.
        for (int page : {1, 2}) {
            view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
            ImageBox *image = page == 1 ? ReImage1 : ReImage2;
            connect(control, &view::PageControl::MouseDown, this, Guard([this, page, image] {
                FoundOnRightPage = false;
                if (image->property(FoundMark).toBool()) {
                    image->setProperty(FoundMark, false);
                    DrawPagePicture(page);
                }
            }));
        }
    }
    // The texts follow the language chosen since the dialog was made.
    FindDialog->setWindowTitle(Msg(QStringLiteral("Msg_FindTitle")));
    FindDialog->findChild<QLabel *>(QStringLiteral("FindWhat"))->setText(Msg(QStringLiteral("Msg_FindWhat")));
    FindDialog->findChild<QPushButton *>(QStringLiteral("FindNext"))->setText(Msg(QStringLiteral("Msg_FindNext")));
    FindDialog->show();
    FindDialog->raise();
    // The user types the text at once, and Enter means Find Next there.
    FindDialog->activateWindow();
    if (FindEdit)
        FindEdit->setFocus();
}

void TReaderForm::FindDialogFind()
{
    const QString what = FindEdit ? FindEdit->text() : QString();
    if (what.isEmpty())
        return;
    auto show = [this, &what](int page, int at) {
        view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
        control->SetSelection(at, int(what.size()));
        if (page == 2)
            Layout.ActivePage = 2; // the match is where reading starts
        DrawPagePicture(page);
        PaintSelection(page == 1 ? ReImage1 : ReImage2, control, Layout.LineHeight());
        FoundOnRightPage = page == 2;
    };
    // The left page first, going on after the match found last (also when
    // that match opens the page, otherwise it would be found again and again).
    const bool goOnRight = FoundOnRightPage && RichEdit2->SelLength() != 0;
    if (!goOnRight) {
        int from = 0;
        if (RichEdit1->SelLength() != 0)
            from = RichEdit1->SelStart() + RichEdit1->SelLength();
        const int at = RichEdit1->Find(what, from);
        if (at >= 0) {
            show(1, at);
            return;
        }
    }
    // Then the right page, then the book after the spread: the spread that
    // begins with the line holding the match is shown, the match selected.
    const int fromRight = goOnRight ? RichEdit2->SelStart() + RichEdit2->SelLength() : 0;
    if (const int at = RichEdit2->Find(what, fromRight); at >= 0) {
        show(2, at);
        return;
    }
    for (int n = Layout.CurLine + 1; !Book.BookFile().isEmpty() && n <= Book.LastLine(); ++n) {
        const QString line = Book.ShownBookLine(n);
        if (!line.contains(what))
            continue;
        GoToLine(n - 1);
        for (int page : {1, 2}) {
            const int at = (page == 1 ? RichEdit1 : RichEdit2)->Find(what, 0);
            if (at >= 0) {
                show(page, at);
                return;
            }
        }
    }
    FoundOnRightPage = false;
    if (FindDialog)
        FindDialog->close();
    ShowMessage(Msg(QStringLiteral("Msg_TextNotFound"))
                    .arg(what));
}

// ---- auto-scroll -------------------------------------------------------------------

void TReaderForm::ScrollMode_Toggle()
{
    Panel7->setVisible(!Panel7->isVisible());
    RichEdit2->setVisible(!RichEdit2->isVisible());
    Panel9->setVisible(!Panel9->isVisible());
    Panel12->setVisible(!Panel12->isVisible());
    platform::AlignLayout *area = platform::AlignOfParent(Panel6);
    if (!InAutoScroll()) {
        RePanel1->setVisible(!RePanel1->isVisible());
        RePanel2->setVisible(!RePanel2->isVisible());
        area->SetAlign(RichEdit1, platform::Align::None);
        area->SetAlign(RichEdit2, platform::Align::None);
        RichEdit1->resize(Panel6->width(), 2 * Panel6->height());
        RichEdit2->resize(0, 0);
        FormResize();
        TrackBarsChange();
        PointerTimer->stop();
        if (ScrollTimer->interval() > 0)
            ScrollTimer->start();
    } else {
        RePanel1->setVisible(!RePanel1->isVisible());
        RePanel2->setVisible(!RePanel2->isVisible());
        ScrollTimer->stop();
        area->SetAlign(RichEdit1, platform::Align::Client);
        area->SetAlign(RichEdit2, platform::Align::Right);
        RichEdit2->resize(300, RichEdit2->height());
        FormResize();
        ScheduleRefresh(); // the pointer timer takes up again when speech runs
    }
}

void TReaderForm::ScrollTimerTimer()
{
    if (RichEdit1->y() + RichEdit1->height() < Panel6->height() / 3) {
        GoToLine(Layout.CurLine);
        RichEdit1->move(RichEdit1->x(), Panel6->height() / 3);
    }
    RichEdit1->move(RichEdit1->x(), RichEdit1->y() - 1);
    RichEdit1->repaint();
    RePanel1->setGeometry(RichEdit1->geometry());
    RePanel2->setGeometry(RichEdit2->geometry());
}

} // namespace app
