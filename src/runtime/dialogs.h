#pragma once
// Seams for the modal dialogs. The window installs handlers that show real dialogs; headless, a
// message is printed to standard error and the file chooser is whatever the command line installs;
// tests install their own so nothing ever blocks on a dialog.

#include <functional>
#include <string>
#include <vector>

namespace luxi::runtime {

// Shows a message box with one OK button and returns when it is dismissed. An empty caption means
// "信息：". Texts are GBK.
void showMessage(const std::string& gbkText, const std::string& gbkCaption = {});
// Handlers get the caption already defaulted. An empty function restores printing to stderr.
// Installing a handler also removes the poster, so that posted messages reach it too.
void setMessageHandler(std::function<void(const std::string& text, const std::string& caption)> handler);

// Shows a message box with one OK button and returns at once: for work that must not wait for the
// user (a query's closing message). Without a poster, the same as showMessage.
void postMessage(const std::string& gbkText, const std::string& gbkCaption = {});
// Installs the poster (the window's shows a box on the UI thread when it gets to it).
void setMessagePoster(std::function<void(const std::string& text, const std::string& caption)> poster);

// Shows a message box with 确定 and one more button, `gbkAction`, and returns when it is dismissed:
// true when that button was chosen. Without an offer handler the message is shown as showMessage
// shows it and the answer is false: nothing is done that the user was not asked about.
bool showMessageOffering(const std::string& gbkText, const std::string& gbkAction,
                         const std::string& gbkCaption = {});
// Handlers get the caption already defaulted. Installing a message handler removes it, so that
// offers reach that handler as messages.
void setOfferHandler(
    std::function<bool(const std::string& text, const std::string& action, const std::string& caption)> handler);

// As showMessageOffering, but returns at once: `onChosen` runs (on the UI thread) once the user
// chooses `gbkAction`. Without an offer poster: showMessageOffering, then onChosen when chosen.
void postMessageOffering(const std::string& gbkText, const std::string& gbkAction, std::function<void()> onChosen,
                         const std::string& gbkCaption = {});
// Installs the offer poster. Installing a message handler removes it.
void setOfferPoster(std::function<void(const std::string& text, const std::string& action,
                                       std::function<void()> onChosen, const std::string& caption)>
                        poster);

// Shows a report: a summary line over a list of lines to read through (GBK, lines joined by LF),
// and returns when it is dismissed. Without a handler, the same as showMessage of both.
void showReport(const std::string& gbkSummary, const std::string& gbkLines, const std::string& gbkCaption = {});
// Handlers get the caption already defaulted. Installing a message handler removes it.
void setReportHandler(
    std::function<void(const std::string& summary, const std::string& lines, const std::string& caption)> handler);

// Asks a question with the buttons 是 and 否 and returns true for 是. An empty caption means
// "信息：". Texts are GBK. Headless, without a handler, the answer is 否: nothing is ever done
// that the user was not asked about.
bool askYesNo(const std::string& gbkText, const std::string& gbkCaption = {});
// Handlers get the caption already defaulted. An empty function restores the default answer.
void setQuestionHandler(
    std::function<bool(const std::string& text, const std::string& caption)> handler);

// Asks a question with one button for each answer, in order, and returns the position (from 0) of
// the one chosen; closing the box chooses the last. Texts are GBK. Headless, without a handler, the
// answer is the last one (by convention the one that does nothing).
int askChoice(const std::string& gbkText, const std::vector<std::string>& gbkAnswers,
              const std::string& gbkCaption = {});
using ChoiceHandler =
    std::function<int(const std::string& text, const std::vector<std::string>& answers, const std::string& caption)>;
// Handlers get the caption already defaulted. An empty function restores the default answer.
void setChoiceHandler(ChoiceHandler handler);

// Asks for a file to save to: the chosen path (UTF-8 file system path), empty on cancel.
// `defaultSuffix` is added to a name typed without one (".csv"); `filter` lists description and
// pattern pairs separated by "|" ("(*.csv)|*.csv").
std::string chooseSaveFile(const std::string& defaultSuffix, const std::string& filter);
// An empty function restores the default, which chooses nothing.
void setSaveFileChooser(std::function<std::string(const std::string&, const std::string&)> chooser);

// Asks for an existing file to open, as chooseSaveFile asks: the chosen path, empty on cancel.
std::string chooseOpenFile(const std::string& filter);
// An empty function restores the default, which chooses nothing.
void setOpenFileChooser(std::function<std::string(const std::string& filter)> chooser);

}  // namespace luxi::runtime
