#include "FormFixture.h"
#include "app/ImageBox.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void dump()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        for (QObject *o : form->findChildren<QObject *>()) {
            const QMetaObject *m = o->metaObject();
            QString cap, hint;
            if (auto *a = qobject_cast<QAction *>(o)) { cap = a->isSeparator() ? "-" : a->text(); hint = a->toolTip() == a->text() ? QString() : a->toolTip(); }
            else if (auto *l = qobject_cast<QLabel *>(o)) { cap = l->text(); hint = l->toolTip(); }
            else if (auto *b = qobject_cast<QToolButton *>(o)) { cap = b->text(); hint = b->toolTip(); }
            else if (auto *c = qobject_cast<QCheckBox *>(o)) { cap = c->text(); hint = c->toolTip(); }
            else if (auto *w = qobject_cast<QWidget *>(o)) { cap = o->property("caption").toString(); hint = w->toolTip(); }
            qInfo().noquote() << "DUMP" << m->className() << "|" << o->objectName() << "|" << cap << "|" << hint;
        }
    }
};
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
