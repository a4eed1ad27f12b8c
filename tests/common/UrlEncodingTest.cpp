/*
 * Table test of UrlEncodeAddress. It percent-encodes UTF-8 bytes and reserved characters, turns
 * backslashes into %5C, drops the default port of the scheme and a lone trailing "?", and adds "/"
 * after a bare host. It throws UrlEncodeError when scheme or host is missing.
 */
#include <gtest/gtest.h>

#include "common/UrlEncoding.h"

namespace {

using common::UrlEncodeAddress;

TEST(UrlEncoding, Table) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"http://dl.example.cn/erp/Bin\\a b.dll.7z", "http://dl.example.cn/erp/Bin%5Ca%20b.dll.7z"},
      {"http://dl.example.cn/erp/Bin/a b.dll", "http://dl.example.cn/erp/Bin/a%20b.dll"},
      {"http://h/客户端/文件.dll", "http://h/%E5%AE%A2%E6%88%B7%E7%AB%AF/%E6%96%87%E4%BB%B6.dll"},
      {"http://h:80/a", "http://h/a"},
      {"https://h:443/a", "https://h/a"},
      {"http://h:8080/a", "http://h:8080/a"},
      {"https://h:80/a", "https://h:80/a"},
      {"http://h", "http://h/"},
      {"http://h/p+q*<>#%{}|^[]\"`.txt", "http://h/p%2Bq%2A%3C%3E%23%25%7B%7D%7C%5E%5B%5D%22%60.txt"},
      {"http://h/LogOn.vspx?Param=ab+c/=\r\nd&x=?y z", "http://h/LogOn.vspx?Param=ab+c/=%0D%0Ad&x=?y%20z"},
      {"http://h/a?", "http://h/a"},
      {"HTTP://Host.CN/A", "HTTP://Host.CN/A"},
      {"http://127.0.0.1:18080/files/UpdateList.txt", "http://127.0.0.1:18080/files/UpdateList.txt"},
  };
  // In the query "+", "/", "=" and "?" stay as they are, while in the path "+" becomes %2B; the
  // case of scheme and host is kept.
  for (const auto& c : cases) EXPECT_EQ(UrlEncodeAddress(c.in), c.out) << c.in;
}

TEST(UrlEncoding, AddressWithoutSchemeOrHostFails) {
  for (const char* bad : {"", "dl.example.cn/a", "://h/a", "http:///a", "http://:80/a"})
    EXPECT_THROW(UrlEncodeAddress(bad), common::UrlEncodeError) << bad;
}

}  // namespace
