// IP address stand-ins: kept blocks, keyed derangement of the rest, text
// forms kept, and the 2^112 IPv6 domain at its edges.
#include <set>

#include <gtest/gtest.h>

#include "probe.h"
#include "standin_test_util.h"

namespace tw {
namespace {
using namespace testing_util;

std::vector<int> Octets(std::u32string_view s) {
  std::vector<int> o;
  std::string t = U8(s);
  size_t p = 0;
  while (p <= t.size()) {
    size_t q = t.find('.', p);
    if (q == std::string::npos) q = t.size();
    o.push_back(std::stoi(t.substr(p, q - p)));
    p = q + 1;
  }
  return o;
}

class Ip : public ::testing::Test {
 protected:
  Pseudonymizer p{"ip key"};
  PseudonymizerProbe k{p};
  std::u32string ip(std::u32string_view v) { return R(p, v, "IP_ADDRESS"); }
};

TEST_F(Ip, Ipv4KeepsItsBlock) {
  struct Case {
    std::u32string in;
    size_t kept_octets;
    int second_lo, second_hi;  // the range the second octet stays in
  } cases[] = {
      {U"192.168.1.10", 2, 168, 168}, {U"10.0.0.1", 1, 0, 255},     {U"127.0.0.1", 1, 0, 255},
      {U"172.20.3.4", 1, 16, 31},     {U"172.31.255.254", 1, 16, 31}, {U"8.8.8.8", 1, 0, 255},
      {U"203.0.113.0", 1, 0, 255},    {U"1.2.3.255", 1, 0, 255},
  };
  for (const auto& c : cases) {
    std::u32string out = ip(c.in);
    auto in = Octets(c.in), o = Octets(out);
    ASSERT_EQ(o.size(), 4u) << U8(out);
    EXPECT_NE(out, c.in);
    EXPECT_EQ(o[0], in[0]);
    if (c.kept_octets == 2) {
      EXPECT_EQ(o[1], in[1]);
    }
    EXPECT_GE(o[1], c.second_lo);
    EXPECT_LE(o[1], c.second_hi);
    if (in[3] >= 1 && in[3] <= 254) {
      EXPECT_GE(o[3], 1);
      EXPECT_LE(o[3], 254);
    }
  }
}

TEST_F(Ip, Ipv4IsBijectiveWithinADomain) {
  std::set<std::u32string> seen;
  for (int a = 0; a < 256; a += 3)
    for (int b = 1; b < 255; b += 9) {
      std::u32string v = ascii32("192.168." + std::to_string(a) + "." + std::to_string(b));
      std::u32string out = ip(v);
      ASSERT_NE(out, v);
      ASSERT_EQ(out.substr(0, 8), U"192.168.");
      seen.insert(out);
    }
  EXPECT_EQ(seen.size(), 86u * 29u);
}

TEST_F(Ip, AddressInsideTextIsReplacedInPlace) {
  std::u32string port = ip(U"8.8.8.8:53");
  EXPECT_EQ(port, ip(U"8.8.8.8") + U":53");
  std::u32string sentence = ip(U"server at 10.1.2.3 now");
  EXPECT_EQ(sentence, U"server at " + ip(U"10.1.2.3") + U" now");
  // A leading zero or an octet above 255 is no address: the whole text is scrambled.
  for (std::u32string bad : {U"192.168.01.1", U"10.0.0.256", U"host 1.2.3.999 up"}) {
    std::u32string out = ip(bad);
    EXPECT_TRUE(SameLayout(bad, out));
    EXPECT_NE(out, bad);
  }
  EXPECT_EQ(ip(U" 10.0.0.1\t"), U" " + ip(U"10.0.0.1") + U"\t");
}

TEST_F(Ip, Ipv6KeepsFirstGroupAndTextForm) {
  std::u32string full = ip(U"2001:0db8:0000:0000:0000:ff00:0042:8329");
  EXPECT_EQ(full.size(), 39u);
  EXPECT_EQ(full.substr(0, 5), U"2001:");
  std::u32string compressed = ip(U"2001:db8::ff00:42:8329");
  EXPECT_EQ(compressed.substr(0, 5), U"2001:");
  EXPECT_EQ(ip(U"2001:db8:0:0:0:ff00:42:8329"), compressed);  // one address, one stand-in
  // Canonical compressed form: small letters, no leading zeros, at most one "::".
  EXPECT_EQ(compressed, to_lower(compressed));
  std::string text = U8(compressed);
  for (size_t a = 0; a <= text.size();) {
    size_t b = text.find(':', a);
    if (b == std::string::npos) b = text.size();
    std::string group = text.substr(a, b - a);
    EXPECT_TRUE(group.size() <= 1 || group[0] != '0') << text;
    a = b + 1;
  }
  EXPECT_EQ(U8(compressed).find("::", U8(compressed).find("::") + 1), std::string::npos);
  std::u32string caps = ip(U"FE80::1%eth0");
  EXPECT_EQ(caps, to_upper(caps));
  EXPECT_EQ(caps.find(U'%'), std::u32string::npos);  // the zone goes
  EXPECT_EQ(caps.substr(0, 5), U"FE80:");
  EXPECT_EQ(ip(U"::ffff:192.0.2.1").substr(0, 2), U"0:");
}

// The permuted domain is exactly 2^112: its extremes must neither overflow
// nor leave the domain, and the first group must survive them.
TEST_F(Ip, Ipv6DomainEdges) {
  const u128 n = static_cast<u128>(1) << 112;
  for (u128 x : {static_cast<u128>(0), static_cast<u128>(1), n - 2, n - 1}) {
    u128 y = k.cycle(n, x, "ip|0");
    EXPECT_LT(y, n);
    EXPECT_NE(y, x);
    EXPECT_EQ(k.perm(n, k.perm(n, x, "ip|0"), "ip|0", true), x);
  }
  std::u32string top = ip(U"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  EXPECT_EQ(top.substr(0, 5), U"ffff:");
  EXPECT_EQ(top.size(), 39u);
  EXPECT_NE(top, U"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  std::u32string zero = ip(U"ffff::");
  EXPECT_EQ(zero.substr(0, 5), U"ffff:");
  EXPECT_NE(zero, U"ffff::");
  EXPECT_NE(ip(U"::"), U"::");
  EXPECT_EQ(ip(U"::").substr(0, 2), U"0:");
}

}  // namespace
}  // namespace tw
