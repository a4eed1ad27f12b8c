// Faults with the real units on 127.0.0.1: a server that dies mid-archive, one that trickles,
// a disk that fills, a folder that cannot be written. Nothing a user has is lost.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <chrono>

#include "common/FileCrc.h"
#include "common/uLogCommon.h"
#include "platform/FileUtil.h"
#include "shell/uMain.h"
#include "tests/support/Archive7z.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/FakeUpdateView.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDispatcher.h"
#include "update/uUpdate.h"

namespace {

using namespace update;
using testsupport::TempDir;

// CRC of a text in the form the update list stores, so an entry names the content the client
// should end up with.
std::string Crc(const std::string& s) { return common::CrcText(common::Crc32(s)); }

// Relative name and file name are the same, the target folder ends in a slash, and the CRC is that
// of content, not of the archive served at url.
std::unique_ptr<TUpdateFileInfo> Entry(const std::string& folder, const std::string& name, const std::string& url,
                                       const std::string& content) {
  auto e = std::make_unique<TUpdateFileInfo>();
  e->FileRelativeName = e->FileName = name;
  e->FilePath = folder + "/";
  e->FileUrl = url;
  e->FileCRC = Crc(content);
  return e;
}

// One run of the update dialog over the list, 10 ms between attempts; true when it ended.
bool RunUpdate(TUpdateFileList& list, testsupport::FakeUpdateView& view) {
  // A fresh dispatcher, CRC reader and dialog for each call; the result is that of RunUntil with a
  // 60-second limit.
  testsupport::TestDispatcher ui;
  TLocalFileCrc crc;
  TUpdateOptions o;
  o.RetryDelayMs = 10;
  TfrmUpdate dialog(list, crc, view, ui, o);
  dialog.FormShow();
  return ui.RunUntil([&] { return dialog.Worker()->Finished(); }, std::chrono::seconds(60));
}

// No file of the folder is a leftover of a write.
bool NoPartialFiles(const std::string& folder) {
  // test -z succeeds only when find prints no name matching .*part*, so status 0 is the true case;
  // the folder is put in single quotes, so it must not contain one.
  return std::system(("test -z \"$(find '" + folder + "' -name '.*part*')\"").c_str()) == 0;
}

TEST(Faults, ServerDiesInTheMiddleOfA50MiBArchive) {
  TempDir client;
  client.Write("big.dat", "the old client file");
  // One marker byte per 4 KiB page, the low byte of the page number, so the data is not all one
  // value.
  std::string content(50 << 20, '\0');
  for (size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i >> 12);
  std::string archive = testsupport::Make7z({{"big.dat", content}});
  archive += std::string(50 << 20, 'p');  // padding so the body is large on the wire too
  auto server = std::make_unique<testsupport::HttpServer>();
  std::atomic<int> requests{0};
  server->server().Get("/big.dat.7z", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // Chunks are 1 MiB; once the offset reaches half the body the provider returns false, which
    // makes httplib end the response early.
    res.set_content_provider(archive.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= archive.size() / 2) return false;  // the server goes away half-way
      sink.write(archive.data() + offset, 1 << 20);
      return true;
    });
  });
  server->Start();
  TUpdateFileList list;
  list.push_back(Entry(client.path(), "big.dat", server->Url("/big.dat.7z"), content));
  testsupport::FakeUpdateView view;
  ASSERT_TRUE(RunUpdate(list, view));
  // Exactly three requests are expected, so the cut transfer is tried three times before the
  // download is reported failed.
  EXPECT_EQ(requests.load(), 3);
  EXPECT_EQ(view.memo.front(), "开始下载 big.dat......下载失败。");
  EXPECT_EQ(client.Read("big.dat"), "the old client file");
  EXPECT_TRUE(NoPartialFiles(client.path()));
}

TEST(Faults, TheStopFlagEndsARunWhoseServerTrickles) {
  TempDir client;
  testsupport::HttpServer server;
  std::atomic<bool> release{false};
  server.server().Get("/slow.dll.7z", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
      // Each call waits up to one second in 10 ms steps, watching release, then sends one byte;
      // once release is set it returns false to end the response.
      for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (release) return false;
      sink.write("x", 1);  // one byte a second
      return true;
    });
  });
  server.Start();
  TUpdateFileList list;
  list.push_back(Entry(client.path(), "slow.dll", server.Url("/slow.dll.7z"), "s"));
  testsupport::TestDispatcher ui;
  testsupport::FakeUpdateView view;
  TLocalFileCrc crc;
  TfrmUpdate dialog(list, crc, view, ui);
  dialog.FormShow();
  // Two progress reports show the transfer has begun before cancel is pressed.
  ASSERT_TRUE(ui.RunUntil([&] { return view.fileProgress.size() >= 2; }, std::chrono::seconds(20)));
  dialog.btnCancelClick();  // the close question is answered OK
  auto worker = dialog.Worker();
  // The transfer is abandoned: the worker ends within a few of the server's seconds.
  EXPECT_TRUE(ui.RunUntil([&] { return worker->Finished(); }, std::chrono::seconds(10)));
  // Setting release lets the provider stop, so the server can shut down.
  release = true;
  EXPECT_EQ(view.result, mrCancel);
  EXPECT_FALSE(platform::FileExists(client / "slow.dll"));
}

// A 7z archive whose header declares the 1000-byte item as 2^63-1 bytes: the size number is
// rewritten and the header's CRCs made right again, so only the size lies.
std::string ArchiveWithAHugeDeclaredSize() {
  std::string a = *platform::ReadWholeFile(std::string(FIXTURES) + "/7z/plain-header.7z");
  // Reads eight bytes at "at" as a little-endian unsigned number.
  auto u64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(a[at + static_cast<size_t>(i)]);
    return v;
  };
  // Writes the low n bytes of v at "at", little-endian.
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) a[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // In the 7z start header the next header's offset, counted from the end of the 32-byte start
  // header, sits at 12, its size at 20 and its CRC at 28; the start header's own CRC at 8 covers
  // bytes 12 to 31.
  const size_t headerAt = 32 + u64(12);
  size_t sizeAt = a.find(std::string("\x0C\x83\xE8", 3), headerAt);  // kCodersUnpackSize, 1000
  if (sizeAt == std::string::npos) throw std::runtime_error("fixture without the expected size");
  // Two bytes become nine, so the next header's size grows by seven. Its CRC is then taken over
  // the changed header to the end of the data, and the start header's CRC over bytes 12 to 31.
  a.replace(sizeAt + 1, 2, std::string("\xFF") + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8));
  put(20, u64(20) + 7, 8);
  put(28, common::Crc32(std::string_view(a).substr(headerAt)), 4);
  put(8, common::Crc32(std::string_view(a).substr(12, 20)), 4);
  return a;
}

TEST(Faults, AnArchiveThatDeclaresAHugeSize) {
  TempDir client;
  client.Write("big.dat", "the old client file");
  testsupport::HttpServer server;
  std::string archive = ArchiveWithAHugeDeclaredSize();
  server.server().Get("/big.dat.7z", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive, "application/octet-stream");
  });
  server.Start();
  TUpdateFileList list;
  list.push_back(Entry(client.path(), "big.dat", server.Url("/big.dat.7z"), "whatever"));
  testsupport::FakeUpdateView view;
  ASSERT_TRUE(RunUpdate(list, view));
  EXPECT_EQ(view.memo.front(), "开始下载 big.dat......解压失败。");
  EXPECT_EQ(client.Read("big.dat"), "the old client file");
  EXPECT_TRUE(NoPartialFiles(client.path()));
}

// Runs fn with a small tmpfs mounted at folder; skips where mounting is not allowed.
template <typename Fn>
void WithTmpfs(const std::string& folder, const char* options, Fn fn) {
  platform::ForceDirectories(folder);
  // GTEST_SKIP in this helper returns only from WithTmpfs: fn never runs and the calling test is
  // marked skipped.
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) {
    GTEST_SKIP() << "mounting a tmpfs is not allowed here (" << std::strerror(errno) << "); the test needs root";
  }
  fn();
  // A fatal assertion inside fn returns only from the lambda, so this unmount still runs;
  // MNT_DETACH lets it succeed while the mount is still in use.
  umount2(folder.c_str(), MNT_DETACH);
}

TEST(Faults, AFullDiskKeepsTheOldClientFile) {
  TempDir dir;
  std::string client = dir / "client";
  WithTmpfs(client, "size=1m", [&] {
    platform::WriteFileAtomically(client + "/ledger.dll", "the old client file");
    std::string content(3 << 20, 'L');  // three times what the disk holds
    testsupport::HttpServer server;
    std::string archive = testsupport::Make7z({{"ledger.dll", content}});
    server.server().Get("/ledger.dll.7z", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/octet-stream");
    });
    server.Start();
    TUpdateFileList list;
    list.push_back(Entry(client, "ledger.dll", server.Url("/ledger.dll.7z"), content));
    testsupport::TestDispatcher ui;
    testsupport::FakeUpdateView view;
    TLocalFileCrc crc;
    TfrmUpdate dialog(list, crc, view, ui);
    dialog.FormShow();
    ASSERT_TRUE(ui.RunUntil([&] { return dialog.Worker()->Finished(); }));
    EXPECT_EQ(view.memo, (std::vector<std::string>{"开始下载 ledger.dll......下载失败：文件被占用。",
                                                   "更新未完成，请关闭已经打开的客户端后再重试。"}));
    EXPECT_EQ(*platform::ReadWholeFile(client + "/ledger.dll"), "the old client file");
    EXPECT_TRUE(NoPartialFiles(client));
  });
}

TEST(Faults, AReadOnlyClientFolder) {
  TempDir dir;
  std::string client = dir / "client";
  WithTmpfs(client, "size=1m", [&] {
    platform::WriteFileAtomically(client + "/CONFIG.INI", "[SERVER]\r\nCloudTester=T\r\n");
    // Remounting read-only makes every later write in the folder fail, while CONFIG.INI written
    // before stays readable.
    ASSERT_EQ(mount(nullptr, client.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // The log writer loses its lines silently.
    common::TErpLogManage log(client);
    EXPECT_NO_THROW(log.WriteLog("lost"));
    EXPECT_FALSE(platform::DirectoryExists(client + "/LogFile"));
    // A command that must write SERVERPORT ends cleanly.
    testsupport::TestDispatcher ui;
    testsupport::FakeMainView view;
    shell::TMainSettings s;
    s.AppDir = client;
    s.PageCommandKey = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";
    s.Cipher.DefaultKey = s.PageCommandKey;
    s.Dispatcher = &ui;
    shell::TfrmMain w(s, view);
    w.FormCreate();
    // Waits until IsReadingCRC turns false before sending the command.
    ASSERT_TRUE(ui.RunUntil([&] { return !w.IsReadingCRC(); }));
    // The encrypted JSON after "#" is the command; afterwards nothing is launching and the view
    // holds exactly one message.
    w.wbVuzovAVIBrowserBeforeNavigate2("http://x/#" + common::EncryptText(R"({"PortNo":"1","AppName":"C.exe"})", s.PageCommandKey, s.Cipher));
    EXPECT_FALSE(w.IsLanching());
    EXPECT_EQ(view.messages.size(), 1u);
    umount2(client.c_str(), MNT_DETACH);
  });
}

}  // namespace
