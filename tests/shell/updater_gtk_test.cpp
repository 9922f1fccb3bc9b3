// The GTK questions: asked from the checking thread, shown by the main loop with the exact title
// and text, and answered back across threads. Runs under its own Xvfb.
#include "shell/updater_gtk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace twinpane::updater {
namespace {

// Runs the main loop until a question dialog is on screen, or gives up after a while.
GtkMessageDialog* wait_for_dialog() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Wakes the loop now and then so that the deadline is checked even if nothing happens.
  guint ticker = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  GtkMessageDialog* found = nullptr;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        found = GTK_MESSAGE_DIALOG(w->data);
    g_list_free(windows);
  }
  g_source_remove(ticker);
  return found;
}

// Runs the main loop until the asking thread has its answer, or gives up after a while.
bool settled(std::future<bool>& answer) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string dialog_text(GtkMessageDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

class GtkQuestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    dialogs_ = make_gtk_update_dialogs(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }
  std::future<bool> ask(std::string title, std::string text) {
    return std::async(std::launch::async, [dialogs = dialogs_, title, text] {
      return dialogs->ask_yes_no(title, text);
    });
  }

  GtkWindow* window_ = nullptr;
  std::shared_ptr<UpdateDialogs> dialogs_;
};

TEST_F(GtkQuestionsTest, ShowsTitleAndTextAndReturnsTheAnswer) {
  for (auto [response, expected] : {std::pair{GTK_RESPONSE_YES, true}, {GTK_RESPONSE_NO, false}}) {
    auto answer = ask("A new version of twinpane is available! ", "twinpane 0.0.4 <b>notes</b>");
    auto* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)),
                 "A new version of twinpane is available! ");
    EXPECT_EQ(dialog_text(dialog), "twinpane 0.0.4 <b>notes</b>");  // shown as plain text
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window_);
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    ASSERT_TRUE(settled(answer));
    EXPECT_EQ(answer.get(), expected);
  }
}

TEST_F(GtkQuestionsTest, ClosingTheWindowAnswersNo) {
  auto answer = ask("Ready to Restart", "restart?");
  ASSERT_NE(wait_for_dialog(), nullptr);
  gtk_widget_destroy(GTK_WIDGET(window_));  // takes the dialog with it
  window_ = nullptr;
  ASSERT_TRUE(settled(answer));
  EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace twinpane::updater
