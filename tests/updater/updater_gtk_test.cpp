// The GTK questions: asked from the checking thread, shown by the main loop with the exact title
// and text, and answered back across threads. Runs under its own Xvfb.
#include "updater/updater_gtk.h"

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

// The scrolled area that holds the question's text, inside the dialog's message area.
GtkScrolledWindow* text_area(GtkMessageDialog* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkScrolledWindow* found = nullptr;
  for (GList* child = children; child; child = child->next)
    if (GTK_IS_SCROLLED_WINDOW(child->data) && gtk_widget_get_visible(GTK_WIDGET(child->data)))
      found = GTK_SCROLLED_WINDOW(child->data);
  g_list_free(children);
  return found;
}

std::string dialog_text(GtkMessageDialog* dialog) {
  auto* area = text_area(dialog);
  if (!area) return "<no scrolled text>";
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(area));
  if (GTK_IS_VIEWPORT(child)) child = gtk_bin_get_child(GTK_BIN(child));
  if (!GTK_IS_LABEL(child)) return "<no label>";
  return gtk_label_get_text(GTK_LABEL(child));
}

// Runs the main loop until the dialog has been laid out on screen, or gives up after a while.
bool laid_out(GtkWidget* widget) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  guint ticker = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!(gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_height(widget) > 1) &&
         std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  // Lets any pending resize settle.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_source_remove(ticker);
  return gtk_widget_get_mapped(widget);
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

// Long release notes once made a dialog tens of thousands of pixels tall with its buttons off
// screen: the text now scrolls inside a bounded area and the buttons stay within reach.
TEST_F(GtkQuestionsTest, LongNotesKeepTheDialogOnScreen) {
  std::string notes;
  while (notes.size() < 1000000)
    notes += "Release notes line " + std::to_string(notes.size()) + "\n";
  auto text = install_question_text("twinpane", "0.0.4", "0.0.3", notes);
  auto answer = ask(install_question_title("twinpane"), text);
  auto* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(laid_out(GTK_WIDGET(dialog)));

  EXPECT_EQ(dialog_text(dialog), text);
  EXPECT_TRUE(text.ends_with("\xE2\x80\xA6"));
  // Well inside the 1280 x 800 test screen.
  EXPECT_LE(gtk_widget_get_allocated_height(GTK_WIDGET(dialog)), 640);
  EXPECT_LE(gtk_widget_get_allocated_width(GTK_WIDGET(dialog)), 1000);
  GtkWidget* area = GTK_WIDGET(text_area(dialog));
  EXPECT_GT(gtk_widget_get_allocated_height(area), 100) << "the notes area collapsed";
  for (auto response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ASSERT_NE(button, nullptr);
    int x = -1, y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), 0, 0, &x, &y));
    EXPECT_GE(y, 0);
    EXPECT_LE(y + gtk_widget_get_allocated_height(button),
              gtk_widget_get_allocated_height(GTK_WIDGET(dialog)));
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  ASSERT_TRUE(settled(answer));
  EXPECT_FALSE(answer.get());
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
