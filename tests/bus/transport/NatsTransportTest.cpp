#include "tests/bus/transport/TestBus.h"

#include "foundation/bus/transport/NatsAddress.h"
#include "foundation/platform/Text.h"

#include <nats/nats.h>

namespace alidade {
namespace {

using namespace std::string_literals;

#define ALIDADE_NEEDS_SERVER() ALIDADE_NEEDS_NATS_SERVER("nats")

std::string JoinError(const std::string& address)
{
    CFakeHost host;
    CString error;
    return JoinTransport(address.c_str(), false, host, error) ? "joined" : ToNarrow(error);
}

TEST(NatsAddress, PartsAreFound)
{
    T_NATS_ADDRESS address;
    CString error;
    ASSERT_TRUE(
        ParseNatsAddress("tls://us%40er:p%3aw@one:1,[::1]:2,three?ca=/a%20b.pem&bus=line-2", address, error));
    EXPECT_EQ(address.servers, (std::vector<CStringA>{"tls://one:1", "tls://[::1]:2", "tls://three:4222"}));
    EXPECT_EQ(address.user, "us@er");
    EXPECT_EQ(address.password, "p:w");
    EXPECT_EQ(address.caFile, "/a b.pem");
    EXPECT_EQ(address.bus, "line-2");
    ASSERT_TRUE(ParseNatsAddress("nats://s3cr%65t@host/", address, error));
    EXPECT_EQ(address.token, "s3cret");
    EXPECT_EQ(address.bus, "alidade");
}

TEST(NatsAddress, WrongOnesAreRefusedWithoutTellingThePassword)
{
    for (const char* text :
         {"nats://", "nats://host:", "nats://host:0", "nats://host:65536", "nats://host:4x", "nats://,host",
          "nats://:secret@host", "nats://secret%@host", "nats://secret%zz@host", "nats://secret%00@host",
          "nats://u:secret@ho st", "nats://host?ca=", "nats://host?x=1", "nats://host?bus=a.b",
          "nats://host?bus=a>"}) {
        T_NATS_ADDRESS address;
        CString error;
        EXPECT_FALSE(ParseNatsAddress(text, address, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(error.find(L"secret"), CString::npos) << text;
    }
}

TEST(NatsTransport, NoServerIsAClearError)
{
    EXPECT_NE(JoinError("nats://127.0.0.1:1").find("Cannot connect to the NATS server nats://127.0.0.1:1"),
              std::string::npos);
}

TEST(NatsTransport, UserAndTokenOpenTheServerAndWrongOnesDoNot)
{
    ALIDADE_NEEDS_SERVER();
    const CNatsServer withUser({"--user", "me", "--pass", "p@ss"});
    const CNatsServer withToken({"--auth", "t0ken"});
    EXPECT_EQ(JoinError("nats://me:p%40ss@" + withUser.GetHost()), "joined");
    EXPECT_EQ(JoinError("nats://t0ken@" + withToken.GetHost()), "joined");
    for (const std::string& address : {"nats://me:pass@" + withUser.GetHost(), "nats://" + withUser.GetHost(),
                                       "nats://no@" + withToken.GetHost()}) {
        EXPECT_NE(JoinError(address).find("Cannot connect"), std::string::npos) << address;
    }
}

TEST(NatsTransport, EncryptedServerIsJoinedWithItsCertificateOnly)
{
    ALIDADE_NEEDS_SERVER();
    if (*ALIDADE_OPENSSL == '\0') {
        GTEST_SKIP() << "there is no openssl on this machine";
    }
    const CTempFolder folder;
    const std::string key = folder / "key.pem", certificate = folder / "cert.pem";
    const std::string make = std::string(ALIDADE_OPENSSL) +
                             " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                             key + " -out " + certificate + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const CNatsServer server({"--tls", "--tlscert", certificate, "--tlskey", key});
    EXPECT_EQ(JoinError("tls://" + server.GetHost() + "?ca=" + certificate), "joined");
    EXPECT_NE(JoinError("tls://" + server.GetHost()).find("Cannot connect"), std::string::npos);
    EXPECT_NE(JoinError("tls://" + server.GetHost() + "?ca=" + key).find("Cannot read the certificates"),
              std::string::npos);
}

TEST(NatsTransport, BusesOnOneServerAreApart)
{
    ALIDADE_NEEDS_SERVER();
    const CTestBus bus("nats");
    CFakeHost host, other;
    host.Serve("A", "G", "N", CFakeHost::Echo);
    const auto a = bus.Join(host);
    CString error;
    const auto b = JoinTransport((bus.GetAddress() + "?bus=other").c_str(), false, other, error);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->ListCommands().empty());
}

TEST(NatsTransport, CommandsInFlightFailWithTheServerAndTheBusComesBackWithIt)
{
    ALIDADE_NEEDS_SERVER();
    CTestBus bus("nats");
    CFakeHost serving, asking;
    serving.Serve("A", "G", "Hold", serving.Hold());
    serving.Serve("A", "G", "Echo", CFakeHost::Echo);
    const auto server = bus.Join(serving);
    const auto client = bus.JoinAndFind(asking, 2);
    const CAnswer held(*client, MakeRequest("A", "G", "Hold"));
    ASSERT_TRUE(WaitUntil([&] { return serving.CountHeld() == 1; }));
    bus.GetServer().Stop();
    ASSERT_TRUE(held.Wait());
    EXPECT_EQ(held.Get().error, L"The connection to the NATS server was lost");
    const CAnswer meanwhile(*client, MakeRequest("A", "G", "Echo"));
    ASSERT_TRUE(meanwhile.Wait());
    EXPECT_FALSE(meanwhile.Get().ok);
    T_IP_REQUEST post = MakeRequest("A", "G", "Echo");
    post.wantsReply = false;
    EXPECT_EQ(client->Send(std::move(post), {}), 0u); // and is not lost without a word
    bus.GetServer().Start();
    EXPECT_TRUE(WaitUntil([&] {
        const CAnswer again(*client, MakeRequest("A", "G", "Echo"));
        return again.sent && again.Wait() && again.Get().ok;
    }));
    EXPECT_EQ(asking.CountLines(L"is back"), 1);
}

/// A client without this library.
class CPlainClient {
public:
    explicit CPlainClient(const std::string& host)
    {
        const std::string address = "nats://" + host;
        EXPECT_TRUE(
            WaitUntil([&] { return natsConnection_ConnectTo(&m_connection, address.c_str()) == NATS_OK; }));
    }
    ~CPlainClient() { natsConnection_Destroy(m_connection); }

    /// Sends and waits for an answer; empty when none comes.
    std::string Ask(const std::string& subject, const std::string& bytes, std::int64_t ms = 60000)
    {
        natsMsg* reply = nullptr;
        std::string answer;
        if (natsConnection_Request(&reply, m_connection, subject.c_str(), bytes.data(),
                                   static_cast<int>(bytes.size()), ms) == NATS_OK) {
            answer.assign(natsMsg_GetData(reply), static_cast<std::size_t>(natsMsg_GetDataLength(reply)));
        }
        natsMsg_Destroy(reply);
        return answer;
    }
    void Send(const std::string& subject, const std::string& bytes)
    {
        natsConnection_Publish(m_connection, subject.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    }
    /// The id of the only process on the bus.
    std::string FindProcess()
    {
        natsSubscription* subscription = nullptr;
        natsConnection_SubscribeSync(&subscription, m_connection, "alidade.to.plain.*");
        const std::string hello = "\x87\x00\x01\x65plain\x65plain\x01\x80\xf5"s;
        natsConnection_Publish(m_connection, "alidade.all", hello.data(), static_cast<int>(hello.size()));
        natsMsg* message = nullptr;
        std::string id;
        if (natsSubscription_NextMsg(&message, subscription, 60000) == NATS_OK) {
            id = natsMsg_GetSubject(message);
            id = id.substr(id.rfind('.') + 1);
        }
        natsMsg_Destroy(message);
        natsSubscription_Destroy(subscription);
        return id;
    }

private:
    natsConnection* m_connection = nullptr;
};

TEST(NatsTransport, MalformedMessagesAreLoggedAndTheBusGoesOn)
{
    ALIDADE_NEEDS_SERVER();
    CTestBus bus("nats");
    CFakeHost host;
    host.Serve("A", "G", "N", CFakeHost::Echo);
    const auto server = bus.Join(host);
    CPlainClient client(bus.GetServer().GetHost());
    const std::string subject = "alidade.to." + client.FindProcess() + ".stranger";
    const std::string good = "\x89\x02\x08\x60\x60\x61G\x61N\xf6\x01\xf6"s;
    struct T_CASE {
        const char* what;
        std::string bytes;
        std::string answer; // what it begins with
    };
    for (const T_CASE& c : {
             T_CASE{"empty", "", "\x82\x05"},
             {"no CBOR", "GET / HTTP/1.1\r\n\r\n", "\x82\x05"},
             {"depth 10000", std::string(10000, '\x81'), "\x82\x05"},
             {"text of 4 GiB", "\x82\x05\x7a\xff\xff\xff\xff"s, "\x82\x05"},
             {"unit is a number", "\x89\x02\x07\x60\x05\x61G\x61N\xf6\x01\xf6"s, "\x85\x03\x07\xf4"},
             {"part of 4 GiB", "\x85\x08\x01\x00\x1b\x00\x00\x00\x01\x00\x00\x00\x00\x41x"s, "\x82\x05"},
             {"part from the middle", "\x85\x08\x01\x05\x0a\x41x"s, "\x82\x05"},
             {"part beyond the end", "\x85\x08\x01\x00\x02\x43xyz"s, "\x82\x05"},
             {"right", good, "\x85\x03\x08\xf5"s},
         }) {
        const std::string answer = client.Ask(subject, c.bytes);
        EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.what;
    }
    EXPECT_EQ(host.CountLines(L"malformed"), 8);
}

TEST(NatsTransport, WhatAClientGivesUpThatNeverSaidHelloConcernsNobodyElse)
{
    ALIDADE_NEEDS_SERVER();
    CTestBus bus("nats");
    CFakeHost host;
    host.Serve("A", "G", "Hold", host.Hold());
    host.Serve("A", "G", "N", CFakeHost::Echo);
    const auto server = bus.Join(host);
    CPlainClient client(bus.GetServer().GetHost());
    const std::string process = "alidade.to." + client.FindProcess();
    client.Send(process + ".first", "\x82\x04\x07"s); // gives up number 7
    // Number 7 of another, to be aborted with its sender, and then something that is answered.
    client.Send(process + ".second", "\x89\x02\x07\x60\x60\x61G\x64Hold\xf6\x03\xf6"s);
    EXPECT_NE(client.Ask(process + ".third", "\x89\x02\x08\x60\x60\x61G\x61N\xf6\x01\xf6"s), "");
    EXPECT_EQ(host.CountHeld(), 1u);
    EXPECT_EQ(host.CountAborted(), 0u);
}

} // namespace
} // namespace alidade
