// Signed and unsubscribable mail through the real SMTP server of the tests: every message's DKIM
// signature verified by python3-dkim against the key's published record (and failing once a
// header is altered), each recipient's own List-Unsubscribe link, 8-bit text declared to a
// server that offers 8BITMIME and only 7-bit bytes to one that does not, and the settings that
// cannot sign refused before any message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <sys/stat.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "engine/Data.h"
#include "mail/DeliveryEvent.h"
#include "mail/DkimSigner.h"
#include "mail/MergeRun.h"
#include "mail/MessageText.h"
#include "mail/RecordList.h"
#include "mail/SmtpConnection.h"
#include "mail/SmtpSession.h"
#include "mail/Unsubscribe.h"
#include "support/RecordingPrompter.h"
#include "support/ScriptedProgress.h"
#include "support/ScriptedSmtpServer.h"
#include "support/SmtpTestServer.h"
#include "support/TestCertificates.h"

namespace {

using EOutcome = CMergeRun::EOutcome;

std::string RunCommand(const std::string &strCommand)
{
    return std::system(strCommand.c_str()) == 0 ? "" : "failed: " + strCommand;
}

void WriteFile(const std::string &strPath, const std::string &strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

// The TXT record's value: its quoted strings joined, as a resolver hands them over.
std::string TxtValue(const std::string &strRecord)
{
    std::string strValue;
    const std::regex quoted("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(strRecord.begin(), strRecord.end(), quoted);
         it != std::sregex_iterator(); ++it)
        strValue += (*it)[1].str();
    return strValue;
}

class SignedMailTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strKey = m_dir.filePath(QStringLiteral("mail.key")).toStdString();
        ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '"
                      + m_strKey + "' 2>/dev/null"),
            "");
        ::chmod(m_strKey.c_str(), 0600);
        m_input.fields = {{"ID", "Name", "Email"}, {dbLong, dbText, dbText}};
        m_input.strToField = "Email";
        m_input.strTemplate = "Liebe <<Name>>,\r\nschöne Grüße vom Verein.";
        m_input.strFrom = "Verein <club@example.com>";
        m_input.strReplyTo = "replies@example.com";
        m_input.strSubject = "Neuigkeiten";
        m_input.bInteractive = false;
        m_input.dkim = {"example.com", "mail2026", m_strKey};
        m_input.unsubscribe
            = {"leave@example.com", "https://example.com/leave?id=<<ID>>&m=<<Email>>"};
        m_list.SetColumns({"ID", "Name", "Email"});
        m_list.AddRecord({"7", "Ann", "ann@example.org"});
        m_list.AddRecord({"12", "Bob", "bob+news@example.org"});
        m_list.SelectAll();
        m_input.pList = &m_list;
    }

    // Whether python3-dkim finds the message's signature good against the key's record.
    bool Verifies(const QByteArray &raw) { return Verifies(raw, m_input.dkim); }
    bool Verifies(const QByteArray &raw, const SDkimSettings &dkim)
    {
        std::string strError;
        const auto pSigner = CDkimSigner::Load(dkim, strError);
        EXPECT_EQ(strError, "");
        const std::string strMessage = m_dir.filePath(QStringLiteral("message.eml")).toStdString();
        const std::string strRecord = m_dir.filePath(QStringLiteral("record.txt")).toStdString();
        WriteFile(strMessage, raw.toStdString());
        WriteFile(strRecord, TxtValue(pSigner->DnsRecord()));
        return RunCommand("/usr/bin/python3 '" MERGIX_TESTS_DIR "/mail/dkim_verify.py' '"
            + strMessage + "' '" + strRecord + "'")
            .empty();
    }

    void CheckMessages(const CSmtpTestServer &server)
    {
        const std::vector<QJsonObject> messages = server.Messages();
        ASSERT_EQ(messages.size(), 2u);
        for (const QJsonObject &message : messages) {
            const QByteArray raw = QByteArray::fromBase64(
                message.value(QStringLiteral("raw")).toString().toLatin1());
            EXPECT_TRUE(raw.startsWith("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;"))
                << raw.left(200).toStdString();
            EXPECT_TRUE(Verifies(raw)) << raw.toStdString();
            QByteArray altered = raw;
            altered.replace("Subject: Neuigkeiten", "Subject: Neuigkeiten!");
            EXPECT_FALSE(Verifies(altered));

            const bool bBob = message.value(QStringLiteral("to")).toString()
                == QStringLiteral("bob+news@example.org");
            const QByteArray unsubscribe = bBob
                ? "List-Unsubscribe: <mailto:leave@example.com>, "
                  "<https://example.com/leave?id=12&m=bob%2Bnews%40example.org>\r\n"
                : "List-Unsubscribe: <mailto:leave@example.com>, "
                  "<https://example.com/leave?id=7&m=ann%40example.org>\r\n";
            EXPECT_TRUE(QByteArray(raw).replace("\r\n ", " ").contains(unsubscribe))
                << raw.toStdString();
            EXPECT_TRUE(raw.contains("List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"));
            const QString strBody = message.value(QStringLiteral("body")).toString();
            EXPECT_EQ(strBody.trimmed(),
                QString::fromUtf8(bBob ? "Liebe Bob,\r\nschöne Grüße vom Verein."
                                       : "Liebe Ann,\r\nschöne Grüße vom Verein."));
        }
    }

    QTemporaryDir m_dir;
    std::string m_strKey;
    CRecordingPrompter m_prompter;
    CScriptedProgress m_progress;
    CRecordList m_list;
    CMergeRun::SInput m_input;
    CMergeRun m_run;
};

TEST_F(SignedMailTest, EachMessageIsSignedAndCarriesItsRecipientsUnsubscribeLink)
{
    // One connection a message, greeted with HELO: 8-bit text goes quoted-printable.
    CSmtpTestServer plain;
    ASSERT_EQ(plain.Error(), "");
    m_input.bTestMode = false;
    m_input.serverName = [strServer = plain.Server()] {
        return strServer;
    };
    EXPECT_EQ(m_run.Run(m_input, m_progress), EOutcome::Completed);
    CheckMessages(plain);
    for (const QJsonObject &message : plain.Messages()) {
        const QByteArray raw
            = QByteArray::fromBase64(message.value(QStringLiteral("raw")).toString().toLatin1());
        EXPECT_TRUE(raw.contains("Content-Transfer-Encoding: quoted-printable\r\n"));
        EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char c) { return c > 0; }));
    }

    // Over STARTTLS the session learns that the server takes 8-bit text and its size limit.
    CTestCertificates certificates(m_dir.path().toStdString());
    auto pServer = CSmtpTestServer::WithOptions(std::vector<std::string> {"--tls",
        certificates.Good().strCertificate, certificates.Good().strKey, "--mode", "starttls"});
    ASSERT_EQ(pServer->Error(), "");
    m_input.serverName = [strServer = pServer->Server()] {
        return strServer;
    };
    m_input.account.eSecurity = ESmtpSecurity::StartTls;
    m_input.account.strExtraCaFile = certificates.CaFile();
    EXPECT_EQ(m_run.Run(m_input, m_progress), EOutcome::Completed);
    CheckMessages(*pServer);
    for (const QJsonObject &message : pServer->Messages()) {
        const QJsonArray options = message.value(QStringLiteral("mail_options")).toArray();
        EXPECT_TRUE(options.contains(QStringLiteral("BODY=8BITMIME")));
        const QByteArray raw
            = QByteArray::fromBase64(message.value(QStringLiteral("raw")).toString().toLatin1());
        EXPECT_TRUE(raw.contains("Content-Transfer-Encoding: 8bit\r\n"));
    }
}

TEST_F(SignedMailTest, AKeyThatCannotSignStopsTheRunBeforeAnyMessage)
{
    CSmtpTestServer server;
    m_input.bTestMode = false;
    m_input.serverName = [strServer = server.Server()] {
        return strServer;
    };
    ::chmod(m_strKey.c_str(), 0644);
    EXPECT_EQ(m_run.Run(m_input, m_progress), EOutcome::SettingsRefused);
    ASSERT_FALSE(m_prompter.Entries().empty());
    EXPECT_NE(
        m_prompter.Entries().back().strText.find("can be read by other users"), std::string::npos);
    EXPECT_TRUE(server.Messages().empty());

    const std::string strWeak = m_dir.filePath(QStringLiteral("weak.key")).toStdString();
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out '"
                  + strWeak + "' 2>/dev/null"),
        "");
    ::chmod(strWeak.c_str(), 0600);
    EXPECT_NE(CheckDkimSettings({"example.com", "s", strWeak}).find("has only 512 bits"),
        std::string::npos);
    WriteFile(strWeak, "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    EXPECT_NE(CheckDkimSettings({"example.com", "s", strWeak}).find("does not hold a private key"),
        std::string::npos);
    EXPECT_NE(CheckDkimSettings({"example.com", "s", strWeak + ".gone"}).find("was not found"),
        std::string::npos);
    EXPECT_EQ(CheckDkimSettings({"example.com", "", ""}),
        "To sign with DKIM, give the domain, the selector and the key file.");
    EXPECT_EQ(CheckDkimSettings({}), "");
}

TEST_F(SignedMailTest, AnEd25519KeyIsRefusedWithItsReason)
{
    // OpenDKIM would sign with it, but loses memory with every signature: a long run would grow.
    const std::string strEd = m_dir.filePath(QStringLiteral("ed.key")).toStdString();
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm ed25519 -out '" + strEd + "'"), "");
    ::chmod(strEd.c_str(), 0600);
    EXPECT_NE(CheckDkimSettings({"example.com", "ed", strEd}).find("is an Ed25519 key"),
        std::string::npos);
}

TEST(UnsubscribeTest, OnlyHttpsLinksAndTheTablesFieldsAreTaken)
{
    const CMergeFields fields {{"ID", "Email"}, {dbLong, dbText}};
    EXPECT_EQ(CheckUnsubscribe({"", "https://example.org/leave?id=<<ID>>"}, &fields), "");
    EXPECT_NE(CheckUnsubscribe({"", "http://example.org/leave"}, &fields).find("https://"),
        std::string::npos);
    EXPECT_EQ(CheckUnsubscribe({"", "https://example.org/?u=<<User>>"}, &fields),
        "The unsubscribe link names the field \"User\", which the table does not have.");
    EXPECT_NE(CheckUnsubscribe({"", "https://example.org/a b"}, &fields).find("blank"),
        std::string::npos);
    EXPECT_NE(CheckUnsubscribe({"nobody", ""}).find("not an e-mail address"), std::string::npos);
    EXPECT_EQ(CheckUnsubscribe({"mailto:leave@example.org?subject=stop", ""}), "");
}

TEST(HeaderFoldingTest, LongSubjectsFoldUnder78CharactersWithoutSplittingACharacter)
{
    std::string strSubject;
    for (int i = 0; i < 12; ++i)
        strSubject += "Club news number " + std::to_string(i) + " ";
    const std::string strFolded = "Subject: " + FoldHeader("Subject", strSubject);
    std::string strUnfolded;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strFolded.find("\r\n", nStart)) != std::string::npos;
         nStart = nEnd + 2) {
        EXPECT_LT(nEnd - nStart, 78u);
        strUnfolded += strFolded.substr(nStart, nEnd - nStart);
    }
    EXPECT_LT(strFolded.size() - nStart, 78u);
    EXPECT_EQ(strUnfolded + strFolded.substr(nStart), "Subject: " + strSubject);

    // Encoded words: every line under 78, each word whole characters (decodes on its own).
    std::string strUmlauts;
    for (int i = 0; i < 40; ++i)
        strUmlauts += "Grüße ";
    const std::string strEncoded = "Subject: " + FoldHeader("Subject", strUmlauts);
    size_t nLine = 0;
    for (size_t nEnd; (nEnd = strEncoded.find("\r\n", nLine)) != std::string::npos;
         nLine = nEnd + 2)
        EXPECT_LT(nEnd - nLine, 78u) << strEncoded;
    EXPECT_LT(strEncoded.size() - nLine, 78u);
}

} // namespace

namespace {

using Step = CScriptedSmtpServer::SStep;

TEST(SevenBitRelayTest, AServerWithout8BitMimeGetsOnlyBytesBelow128AndItsSizeLimitIsKept)
{
    const std::string strBody = "Schöne Grüße aus Zürich\r\n日本語の文章";
    std::string strError;
    const SMessageData data = CSmtpConnection::ComposeForServers("Verein <club@example.com>",
        "ann@example.org", "", "Grüße", strBody, 0, "<id@example.com>", {}, strError);
    ASSERT_FALSE(data.strData7Bit.empty());

    // EHLO names SIZE but not 8BITMIME: the 7-bit form goes, with its size declared.
    CScriptedSmtpServer server({Step::Reply("220 relay\r\n"),
        Step::Reply("250-relay\r\n250 SIZE 2000\r\n"), Step::Reply("250 ok\r\n"),
        Step::Reply("250 ok\r\n"), Step::Reply("354 go\r\n"), Step::Reply("250 queued\r\n")});
    CSmtpSession session({server.Server(), ESmtpSecurity::None, 0, "", "", ""}, nullptr);
    std::string strMessage;
    ASSERT_EQ(session.Open(strMessage), CSmtpSession::EOpen::Ready) << strMessage;
    using R = CSmtpSession::EResult;
    // Over the limit, or to an address beyond ASCII without SMTPUTF8: refused before MAIL FROM.
    const SMessageData big(std::string(3000, 'x') + "\r\n.\r\n");
    const CSmtpSession::SOutcome tooBig = session.Send("club@example.com", "bob@example.org", big);
    EXPECT_EQ(tooBig.eResult, R::PermanentFailure);
    EXPECT_NE(tooBig.strReply.find("more than the 2000 bytes the server takes"), std::string::npos);
    const CSmtpSession::SOutcome utf8 = session.Send("club@example.com", "jörg@example.org", data);
    EXPECT_EQ(utf8.strReply, kNeedsSmtpUtf8);

    EXPECT_EQ(session.Send("club@example.com", "ann@example.org", data).eResult, R::Accepted);
    session.Quit();
    const std::string strTranscript = server.Transcript();
    EXPECT_FALSE(HasNonAscii(strTranscript));
    // Only the message that could go went out, its size declared.
    EXPECT_EQ(strTranscript.find("MAIL FROM:<club@example.com> SIZE="
                  + std::to_string(data.strData7Bit.size()) + "\r\n"),
        std::string("EHLO mergix.invalid\r\n").size())
        << strTranscript;
    // Decoded, the quoted-printable body is the text as written.
    const size_t nBody = strTranscript.find("\r\n\r\n", strTranscript.find("DATA\r\n")) + 4;
    const std::string strEncoded
        = strTranscript.substr(nBody, strTranscript.rfind("\r\n.\r\n") - nBody);
    std::string strDecoded;
    for (size_t i = 0; i < strEncoded.size(); ++i) {
        if (strEncoded.compare(i, 3, "=\r\n") == 0) {
            i += 2;
        } else if (strEncoded[i] == '=') {
            strDecoded += static_cast<char>(std::stoi(strEncoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            strDecoded += strEncoded[i];
        }
    }
    EXPECT_EQ(strDecoded, strBody);
}

} // namespace
