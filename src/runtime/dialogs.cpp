/*
 * Each dialog kind is a replaceable handler held in its own never-destroyed seam. A call uses its
 * installed handler and otherwise falls back: a message is printed to stderr, an offer or a report
 * becomes a plain message, a question gets the answer that does nothing, and a file chooser
 * returns an empty path. The posting calls fall back to their showing counterparts, so without a
 * window every call returns once the fallback is done. An empty caption becomes "信息：" in one place
 * before any handler sees it.
 */
#include "runtime/dialogs.h"

#include <cstdio>

#include "runtime/seam.h"
#include "text/gbk.h"

namespace luxi::runtime {
namespace {

// Never destroyed: workers may show a message while the process ends.
auto& messageSeam() {
  static auto* seam = new Seam<std::function<void(const std::string&, const std::string&)>>;
  return *seam;
}
auto& posterSeam() {
  static auto* seam = new Seam<std::function<void(const std::string&, const std::string&)>>;
  return *seam;
}
auto& questionSeam() {
  static auto* seam = new Seam<std::function<bool(const std::string&, const std::string&)>>;
  return *seam;
}
auto& choiceSeam() {
  static auto* seam = new Seam<ChoiceHandler>;
  return *seam;
}
auto& offerSeam() {
  static auto* seam = new Seam<std::function<bool(const std::string&, const std::string&, const std::string&)>>;
  return *seam;
}
auto& offerPosterSeam() {
  static auto* seam = new Seam<std::function<void(const std::string&, const std::string&, std::function<void()>,
                                                  const std::string&)>>;
  return *seam;
}
auto& reportSeam() {
  static auto* seam = new Seam<std::function<void(const std::string&, const std::string&, const std::string&)>>;
  return *seam;
}
auto& openFileSeam() {
  static auto* seam = new Seam<std::function<std::string(const std::string&)>>;
  return *seam;
}
auto& fileSeam() {
  static auto* seam = new Seam<std::function<std::string(const std::string&, const std::string&)>>;
  return *seam;
}

// Returns a reference either to the static default or to the argument itself, so it is valid only
// while the argument lives; every caller uses it within the same call.
const std::string& captionOrDefault(const std::string& gbkCaption) {
  static const std::string kDefaultCaption = text::gbk("信息：");
  return gbkCaption.empty() ? kDefaultCaption : gbkCaption;
}

}  // namespace

void showMessage(const std::string& gbkText, const std::string& gbkCaption) {
  const std::string& caption = captionOrDefault(gbkCaption);
  if (auto handler = messageSeam().get()) {
    (*handler)(gbkText, caption);
    return;
  }
  // Caption and text are converted to UTF-8 and printed on one line, caption first.
  std::fprintf(stderr, "%s %s\n", text::utf8FromGbk(caption).c_str(),
               text::utf8FromGbk(gbkText).c_str());
}

void setMessageHandler(std::function<void(const std::string&, const std::string&)> handler) {
  // Only the posters and the offer and report handlers are cleared; the question, choice and
  // file-chooser handlers are kept. With those seams empty, posted messages, offers and reports
  // all fall through to the handler installed on the next line.
  posterSeam().set({});
  offerSeam().set({});
  offerPosterSeam().set({});
  reportSeam().set({});
  messageSeam().set(std::move(handler));
}

void postMessage(const std::string& gbkText, const std::string& gbkCaption) {
  if (auto poster = posterSeam().get()) {
    (*poster)(gbkText, captionOrDefault(gbkCaption));
    return;
  }
  // The raw caption is passed on, since showMessage applies the default itself.
  showMessage(gbkText, gbkCaption);
}

void setMessagePoster(std::function<void(const std::string&, const std::string&)> poster) {
  posterSeam().set(std::move(poster));
}

bool showMessageOffering(const std::string& gbkText, const std::string& gbkAction, const std::string& gbkCaption) {
  if (auto handler = offerSeam().get()) return (*handler)(gbkText, gbkAction, captionOrDefault(gbkCaption));
  showMessage(gbkText, gbkCaption);
  // Unanswered offers count as declined, so the caller never takes the offered action.
  return false;
}

void setOfferHandler(std::function<bool(const std::string&, const std::string&, const std::string&)> handler) {
  offerSeam().set(std::move(handler));
}

void postMessageOffering(const std::string& gbkText, const std::string& gbkAction, std::function<void()> onChosen,
                         const std::string& gbkCaption) {
  if (auto poster = offerPosterSeam().get()) {
    (*poster)(gbkText, gbkAction, std::move(onChosen), captionOrDefault(gbkCaption));
    return;
  }
  // Without an offer poster, onChosen runs right here on the calling thread, and only when the
  // offer was taken; an empty onChosen is skipped.
  if (showMessageOffering(gbkText, gbkAction, gbkCaption) && onChosen) onChosen();
}

void setOfferPoster(std::function<void(const std::string&, const std::string&, std::function<void()>,
                                       const std::string&)>
                        poster) {
  offerPosterSeam().set(std::move(poster));
}

void showReport(const std::string& gbkSummary, const std::string& gbkLines, const std::string& gbkCaption) {
  if (auto handler = reportSeam().get()) {
    (*handler)(gbkSummary, gbkLines, captionOrDefault(gbkCaption));
    return;
  }
  // The summary and the lines are joined by LF; with no lines, only the summary is shown.
  showMessage(gbkLines.empty() ? gbkSummary : gbkSummary + "\n" + gbkLines, gbkCaption);
}

void setReportHandler(std::function<void(const std::string&, const std::string&, const std::string&)> handler) {
  reportSeam().set(std::move(handler));
}

bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) {
  if (auto handler = questionSeam().get()) return (*handler)(gbkText, captionOrDefault(gbkCaption));
  // Without a handler the answer is false, that is 否.
  return false;
}

void setQuestionHandler(std::function<bool(const std::string&, const std::string&)> handler) {
  questionSeam().set(std::move(handler));
}

int askChoice(const std::string& gbkText, const std::vector<std::string>& gbkAnswers,
              const std::string& gbkCaption) {
  // The last position is size - 1: with three answers a handler's 5 or -1 becomes 2. An empty list
  // gives -1, which is returned whatever a handler says.
  const int last = static_cast<int>(gbkAnswers.size()) - 1;
  if (auto handler = choiceSeam().get()) {
    const int chosen = (*handler)(gbkText, gbkAnswers, captionOrDefault(gbkCaption));
    return chosen >= 0 && chosen <= last ? chosen : last;
  }
  return last;
}

void setChoiceHandler(ChoiceHandler handler) { choiceSeam().set(std::move(handler)); }

std::string chooseSaveFile(const std::string& defaultSuffix, const std::string& filter) {
  if (auto chooser = fileSeam().get()) return (*chooser)(defaultSuffix, filter);
  // Without a chooser the result is empty, which callers read as a cancel.
  return {};
}

void setSaveFileChooser(std::function<std::string(const std::string&, const std::string&)> chooser) {
  fileSeam().set(std::move(chooser));
}

std::string chooseOpenFile(const std::string& filter) {
  if (auto chooser = openFileSeam().get()) return (*chooser)(filter);
  return {};
}

void setOpenFileChooser(std::function<std::string(const std::string&)> chooser) {
  openFileSeam().set(std::move(chooser));
}

}  // namespace luxi::runtime
