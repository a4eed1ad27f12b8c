// The demo desktop client: started by the launcher with the encrypted start payload as its one
// argument. It decrypts it with PageCommandKey (DEPLOY.INI beside it), keeps it in
// DemoClientReceived.json in its working folder, shows it, and waits for the user to close it.
// VUZOV_DEMO_CLIENT_SECONDS=N closes it by itself after N seconds (for unattended demos).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/JsonText.h"
#include "common/uAESCommon.h"
#include "platform/Deployment.h"
#include "platform/FileUtil.h"

int main(int argc, char** argv) {
  std::string text;
  try {
    const auto& d = platform::Deployment();
    if (argc != 2) throw std::runtime_error("expected exactly one argument, got " + std::to_string(argc - 1));
    std::string json = common::DecryptText(argv[1], d.PageCommandKey, {d.CipherInitVector, d.DefaultCipherKey});
    text = common::ParseJson(json).dump(2, ' ', false);
    std::ofstream("DemoClientReceived.json", std::ios::app) << json << "\n";
  } catch (const std::exception& e) {
    text = std::string("无法读取启动参数：") + e.what();
    std::ofstream("DemoClientReceived.json", std::ios::app) << "ERROR " << e.what() << "\n";
  }
  if (!gtk_init_check(&argc, &argv)) return 0;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "青禾云商账 客户端（演示）");
  gtk_window_set_default_size(GTK_WINDOW(w), 640, 420);
  gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("客户端已由登录器启动，收到的启动参数："), FALSE, FALSE, 0);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  GtkWidget* quit = gtk_button_new_with_label("退出客户端");
  g_signal_connect_swapped(quit, "clicked", G_CALLBACK(gtk_widget_destroy), w);
  gtk_box_pack_start(GTK_BOX(box), quit, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(w), box);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (const char* s = std::getenv("VUZOV_DEMO_CLIENT_SECONDS"))
    g_timeout_add_seconds(static_cast<guint>(std::atoi(s)), [](gpointer win) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(win));
      return G_SOURCE_REMOVE;
    }, w);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
