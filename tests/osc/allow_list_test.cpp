// Who may talk to the remote control: this machine always, and the
// addresses and ranges of OscAllow; and the OscPort value.
#include <gtest/gtest.h>

#include "osc/AllowList.h"
#include "osc/Settings.h"

using vt::osc::AddressRange;
using vt::osc::AllowList;
using vt::osc::IpAddress;

namespace {

IpAddress Ip(const char* text) {
    const auto ip = IpAddress::Parse(text);
    EXPECT_TRUE(ip) << text;
    return ip.value_or(IpAddress{});
}

TEST(AllowListTest, AddressesAndRanges) {
    struct Case {
        const char* list;
        const char* sender;
        bool allowed;
    };
    const Case cases[] = {
        // This machine, whatever the list says.
        {"", "127.0.0.1", true},
        {"", "127.45.6.7", true},
        {"", "::1", true},
        {"", "::ffff:127.0.0.1", true},  // written as IPv6, the IPv4 loopback
        {"", "192.168.1.20", false},
        {"", "::2", false},
        // Single addresses.
        {"192.168.1.20", "192.168.1.20", true},
        {"192.168.1.20", "192.168.1.21", false},
        {"192.168.1.20", "::ffff:192.168.1.20", true},
        {"fe80::1", "fe80::1", true},
        {"fe80::1", "fe80::2", false},
        // CIDR ranges, with the edges; host bits in the base do not matter.
        {"192.168.1.0/24", "192.168.1.255", true},
        {"192.168.1.0/24", "192.168.2.0", false},
        {"192.168.1.77/24", "192.168.1.3", true},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"172.16.0.0/12", "172.31.0.1", true},
        {"172.16.0.0/12", "172.32.0.1", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe00::1", false},
        {"2001:db8::/33", "2001:db8:7fff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        // An IPv4 range says nothing about IPv6 and the other way round.
        {"0.0.0.0/0", "2001:db8::1", false},
        {"::/0", "192.168.1.1", false},
        // Lists, blanks and empty entries.
        {" 10.0.0.5 , 192.168.1.0/24,,", "192.168.1.9", true},
        {" 10.0.0.5 , 192.168.1.0/24,,", "10.0.0.5", true},
        {" 10.0.0.5 , 192.168.1.0/24,,", "10.0.0.6", false},
        // Bad entries are left out; the good ones stay.
        {"studio.local, 192.168.1.0/33, 10.0.0.1/x, 10.0.0.2", "10.0.0.2", true},
        {"studio.local, 192.168.1.0/33, 10.0.0.1/x, 10.0.0.2", "10.0.0.1", false},
        {"192.168.1.0/33", "192.168.1.1", false},
        {"192.168.1.0/", "192.168.1.0", false},
        {"192.168.1.0/-1", "192.168.1.0", false},
        // A suffix is digits only: a sign leaves the entry out, so "/-0"
        // is not "/0", which would let everybody in.
        {"10.0.0.0/-0", "203.0.113.9", false},
        {"::/-0", "2001:db8::1", false},
        {"10.0.0.0/+8", "10.1.1.1", false},
        {"10.0.0.0/ 8", "10.1.1.1", false},
        // An IPv4 address written as IPv6 is that IPv4 address, with a
        // range too: /96 to /128 over the 96 bits of its prefix.
        {"::ffff:10.0.0.1", "10.0.0.1", true},
        {"::ffff:10.0.0.0/120", "10.0.0.77", true},
        {"::ffff:10.0.0.0/120", "10.0.1.1", false},
        {"::ffff:10.0.0.0/96", "203.0.113.9", true},
        {"::ffff:10.0.0.0/24", "10.0.0.1", false},
        {"::ffff:10.0.0.0/24", "10.200.0.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllowList::Parse(c.list).allows(Ip(c.sender)), c.allowed) << "[" << c.list << "] " << c.sender;
    }
}

TEST(AllowListTest, RejectedEntriesAreToldAndOnlyValidOnesMakeItListenBeyondThisMachine) {
    std::vector<std::string> rejected;
    AllowList list = AllowList::Parse(
        "studio.local, 192.168.1.7/24 ,::1%lo, 1.2.3.4/33, fd00::/8, 10.0.0.0/-0, ::/-0, ::ffff:10.1.0.0/112, "
        "::ffff:10.0.0.0/8, ::ffff:10.2.0.0/129",
        &rejected);
    EXPECT_EQ(rejected, (std::vector<std::string>{"studio.local", "::1%lo", "1.2.3.4/33", "10.0.0.0/-0", "::/-0",
                                                  "::ffff:10.0.0.0/8", "::ffff:10.2.0.0/129"}));
    EXPECT_EQ(list.text(), "192.168.1.0/24, fd00::/8, 10.1.0.0/16");
    EXPECT_TRUE(list.namesOthers());

    rejected.clear();
    EXPECT_FALSE(AllowList::Parse("nonsense, 999.1.1.1", &rejected).namesOthers());
    EXPECT_EQ(rejected.size(), 2u);
    EXPECT_FALSE(AllowList::Parse("").namesOthers());
}

TEST(AllowListTest, WhatCountsAsThisMachineCanBeNarrowed) {
    AllowList list = AllowList::Parse("10.1.1.1");
    list.setLocal({*AddressRange::Parse("::1")});
    EXPECT_FALSE(list.allows(Ip("127.0.0.1")));
    EXPECT_TRUE(list.allows(Ip("::1")));
    EXPECT_TRUE(list.allows(Ip("10.1.1.1")));
}

TEST(AllowListTest, AddressesAreShownAsWritten) {
    EXPECT_EQ(Ip("::ffff:10.0.0.1").text(), "10.0.0.1");
    EXPECT_FALSE(Ip("::ffff:10.0.0.1").v6);
    EXPECT_EQ((vt::osc::Endpoint{Ip("::1"), 9000}).text(), "[::1]:9000");
    EXPECT_EQ((vt::osc::Endpoint{Ip("10.0.0.1"), 9000}).text(), "10.0.0.1:9000");
    EXPECT_FALSE(IpAddress::Parse("localhost"));
    EXPECT_FALSE(IpAddress::Parse(""));
}

TEST(OscPortSettingTest, OffOrAPortFrom1024) {
    struct Case {
        const char* value;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"0", 0},        {"1024", 1024},     {" 9000 ", 9000},   {"65535", 65535},
        {"1023", {}},    {"65536", {}},      {"80", {}},         {"-9000", {}},
        {"", {}},        {"9000x", {}},      {"9 000", {}},      {"0x2328", {}},
        {"99999999", {}}, {"+9000", {}},
        // Tabs around it, as around OscAllow's entries.
        {"\t9000\t", 9000}, {" \t9000 \t", 9000}, {"\t", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(vt::osc::ParseOscPort(c.value), c.port) << "[" << c.value << "]";
}

} // namespace
