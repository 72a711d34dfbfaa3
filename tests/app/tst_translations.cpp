// Qt's own texts follow the user's locale (Debian's Qt translations); the window's stay its own.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "startup.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {
// Takes ownership of the menu it is given and deletes it on return, so a caller may pass one
// created on the spot but must not use it afterwards.
QStringList menuTexts(QMenu *menu)
{
    std::unique_ptr<QMenu> owned(menu);
    QStringList out;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

QString okButton()
{
    // The box is never shown. It is built anew on each call, so the text reflects the translators
    // installed at that moment.
    QMessageBox box(QMessageBox::Information, QStringLiteral("警告"), QStringLiteral("未发现串口!"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}
} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void untranslatedLocale();
    void chinese();
};

void TestTranslations::initTestCase()
{
    UseFormFont();
}

// Runs first: a translator, once installed, stays for the run.
void TestTranslations::untranslatedLocale()
{
    // A false result here means no translator was loaded, so Qt's built-in English text must
    // appear.
    QVERIFY(!installQtTranslations(QLocale::c()));
    QCOMPARE(okButton(), QStringLiteral("OK"));
}

void TestTranslations::chinese()
{
    QVERIFY(installQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    QVERIFY2(okButton().contains(QStringLiteral("确定")), qPrintable(okButton()));

    QLineEdit edit(QStringLiteral("01 03"));
    // createStandardContextMenu leaves the menu to its caller, and menuTexts deletes it.
    const QStringList editMenu = menuTexts(edit.createStandardContextMenu());
    QVERIFY2(editMenu.join(u' ').contains(QStringLiteral("复制")), qPrintable(editMenu.join(u' ')));

    QFileDialog files;
    // A native dialog is drawn by the platform and would have no QDialogButtonBox child to find.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const auto *buttons = files.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QVERIFY(buttons->button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("取消")));

    // The store, library and recorder are declared before the window, so they are destroyed after
    // it.
    TempSettingsStore store;
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    // release() gives up the smart pointer's hold, because menuTexts takes the menu over; keeping
    // both would delete it twice.
    const QStringList monitorMenu = menuTexts(w.CreateMonitorMenu().release()); // as right-clicked
    QVERIFY2(monitorMenu.join(u' ').contains(QStringLiteral("全选")),
             qPrintable(monitorMenu.join(u' ')));
    // The window's own texts, English list entries included, are left as they are.
    QCOMPARE(w.ui()->cmdOpenPort->text(), QStringLiteral("打开"));
    QCOMPARE(w.ui()->Command23->text(), QStringLiteral("CLR"));
    QCOMPARE(w.ui()->Parity->itemText(0), QStringLiteral("None"));
    QCOMPARE(w.ui()->Frame1->title(), QStringLiteral("通迅口"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
