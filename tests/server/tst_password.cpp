// Password storage: Argon2id hashes, and the one-time acceptance of legacy Base64 values.
#include "app/routines.h"
#include "server/password.h"

#include <QtTest>

using namespace vx;
using namespace vx::server;

// Two data-driven slots against the password routines: fresh Argon2id hashes, and stored values in
// the legacy Base64 form.
class TestPassword : public QObject {
    Q_OBJECT
private slots:
    // Hashing the same text twice must give two different strings, which shows that each hash
    // carries its own salt. Blanks around the typed password are ignored when it is checked.
    void hashesVerifyAndDiffer()
    {
        const QString h1 = HashPassword(QStringLiteral("镜片123"));
        const QString h2 = HashPassword(QStringLiteral("镜片123"));
        QVERIFY(h1.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(h1 != h2);                       // salted
        QVERIFY(!h1.contains(QStringLiteral("镜片123")));
        const PasswordCheck ok = VerifyPassword(h1, QStringLiteral("  镜片123 "));  // trimmed
        QVERIFY(ok.ok);
        // A hash that HashPassword has just made needs no rehash; only legacy values are flagged
        // for one.
        QVERIFY(!ok.needsRehash);
        QVERIFY(!VerifyPassword(h1, QStringLiteral("镜片124")).ok);
        // An empty typed password is refused, even though the stored hash is valid.
        QVERIFY(!VerifyPassword(h1, QString()).ok);
    }

    void legacyBase64_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::newRow("matching") << EncodeBase64(QStringLiteral("abc")) << QStringLiteral("abc") << true;
        QTest::newRow("typed with blanks") << EncodeBase64(QStringLiteral("abc")) << QStringLiteral(" abc ") << true;
        QTest::newRow("wrong") << EncodeBase64(QStringLiteral("abc")) << QStringLiteral("abd") << false;
        QTest::newRow("case matters") << EncodeBase64(QStringLiteral("abc")) << QStringLiteral("ABC") << false;
        // An empty stored value never matches, not even an empty typed one, so a user with no
        // stored password cannot log in with nothing.
        QTest::newRow("empty stored") << QString() << QString() << false;
        // Typing the stored Base64 text itself fails, which shows the check decodes the stored
        // value before comparing it.
        QTest::newRow("the Base64 itself is no password") << EncodeBase64(QStringLiteral("abc")) << EncodeBase64(QStringLiteral("abc")) << false;
    }
    void legacyBase64()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        const PasswordCheck r = VerifyPassword(stored, typed);
        QCOMPARE(r.ok, ok);
        // needsRehash follows ok in every row: an accepted legacy value is always flagged for
        // replacement, and a refused one never is.
        QCOMPARE(r.needsRehash, ok);   // an accepted legacy value must be replaced
    }
};

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
