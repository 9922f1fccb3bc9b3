#include "updater/updater_gtk.h"

#include <future>
#include <utility>

#include "updater/update_install.h"

namespace twinpane::updater {
namespace {

struct Question {
  std::string title;
  std::string text;
  GWeakRef* parent;
  std::promise<bool> answer;
  bool answered = false;

  void settle(bool yes) {
    if (answered) return;
    answered = true;
    answer.set_value(yes);
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Question*>(data)->settle(response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the dialog goes away for any reason, also with its parent window: an unanswered
// question counts as no, so the checking thread is never left waiting.
void forget_question(gpointer data, GClosure*) {
  auto* question = static_cast<Question*>(data);
  question->settle(false);
  delete question;
}

// The question's text goes into a scrolled area of bounded height instead of the dialog's own
// label, so that long release notes can neither grow the dialog past the screen nor push its
// buttons out of reach.
constexpr int TEXT_MAX_HEIGHT = 360;
constexpr int TEXT_WIDTH_CHARS = 64;

GtkWidget* scrolled_text(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());  // plain text: no markup is interpreted
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), TEXT_WIDTH_CHARS);
  gtk_label_set_width_chars(GTK_LABEL(label), TEXT_WIDTH_CHARS);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), TEXT_MAX_HEIGHT);
  gtk_container_add(GTK_CONTAINER(scroller), label);
  gtk_widget_show_all(scroller);
  return scroller;
}

gboolean show_question(gpointer data) {
  auto* question = static_cast<Question*>(data);
  auto* parent = static_cast<GtkWindow*>(g_weak_ref_get(question->parent));
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{},
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, nullptr);
  if (parent) g_object_unref(parent);
  gtk_window_set_title(GTK_WINDOW(dialog), question->title.c_str());
  // The dialog's own text label stays empty and hidden; the scrolled copy takes its place.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = labels; child; child = child->next) gtk_widget_hide(GTK_WIDGET(child->data));
  g_list_free(labels);
  gtk_box_pack_start(GTK_BOX(area), scrolled_text(question->text), TRUE, TRUE, 0);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), question, forget_question,
                        GConnectFlags{});
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

class GtkUpdateDialogs : public UpdateDialogs {
 public:
  explicit GtkUpdateDialogs(GtkWindow* parent) { g_weak_ref_init(&parent_, parent); }
  ~GtkUpdateDialogs() override { g_weak_ref_clear(&parent_); }
  GtkUpdateDialogs(const GtkUpdateDialogs&) = delete;
  GtkUpdateDialogs& operator=(const GtkUpdateDialogs&) = delete;

  bool ask_yes_no(const std::string& title, const std::string& text) override {
    auto* question = new Question{title, text, &parent_, {}};
    auto answer = question->answer.get_future();
    // Always through the main loop: invoking directly could run GTK on this thread while the
    // main loop is not yet running.
    g_idle_add(show_question, question);
    return answer.get();
  }

 private:
  GWeakRef parent_;
};

}  // namespace

std::shared_ptr<UpdateDialogs> make_gtk_update_dialogs(GtkWindow* parent) {
  return std::make_shared<GtkUpdateDialogs>(parent);
}

void start_update_check(GtkWindow* parent, const std::string& running_version) {
  auto settings = configured_update_settings(running_version);
  if (settings.host.empty()) return;
  // Taken now: once the file is replaced, the system no longer names it as this process's.
  auto program = settings.install_target;
  auto arguments = running_arguments();
  start_update_check(std::move(settings), make_gtk_update_dialogs(parent),
                     [program, arguments] { exec_in_place(program, arguments); });
}

}  // namespace twinpane::updater
