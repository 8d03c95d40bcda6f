/*
 * Records the messages that reach a window procedure and explains how a recorded sequence differs
 * from an expected one. A test calls StartRecording, lets windows whose procedure is RecordingProc
 * run, then queries Messages() and passes the result to SameMessages. The log and the answer
 * function are shared by all windows using that procedure, so each StartRecording replaces what
 * the previous one set up.
 */
#include "message_log.h"

#include <algorithm>
#include <sstream>

namespace quvo::test {

namespace {

const char* NameOf(ULONG msg) {
  switch (msg) {
    case WM_CREATE:
      return "WM_CREATE";
    case WM_DESTROY:
      return "WM_DESTROY";
    case WM_ENABLE:
      return "WM_ENABLE";
    case WM_SHOW:
      return "WM_SHOW";
    case WM_MOVE:
      return "WM_MOVE";
    case WM_SIZE:
      return "WM_SIZE";
    case WM_ACTIVATE:
      return "WM_ACTIVATE";
    case WM_SETFOCUS:
      return "WM_SETFOCUS";
    case WM_COMMAND:
      return "WM_COMMAND";
    case WM_PAINT:
      return "WM_PAINT";
    case WM_CLOSE:
      return "WM_CLOSE";
    case WM_CONTROL:
      return "WM_CONTROL";
    case WM_INITDLG:
      return "WM_INITDLG";
    case WM_MOUSEMOVE:
      return "WM_MOUSEMOVE";
    case WM_BUTTON1DOWN:
      return "WM_BUTTON1DOWN";
    case WM_BUTTON1UP:
      return "WM_BUTTON1UP";
    case WM_CHAR:
      return "WM_CHAR";
  }
  // Tells the printing operator to fall back to the message number in hex.
  return nullptr;
}

// Stays in force until the next StartRecording replaces it.
Answer answer;

std::string Listed(const std::vector<RecordedMessage>& messages) {
  std::ostringstream out;
  out << "{";
  for (size_t i = 0; i < messages.size(); ++i) out << (i ? ", " : "") << messages[i];
  out << "}";
  return out.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const RecordedMessage& m) {
  os << std::hex << "{0x" << m.hwnd << ", ";
  if (const char* name = NameOf(m.msg)) {
    os << name;
  } else {
    os << "0x" << m.msg;
  }
  // std::hex is sticky, so the stream is put back to decimal for whatever the caller prints next.
  return os << ", 0x" << m.mp1 << ", 0x" << m.mp2 << "}" << std::dec;
}

void MessageLog::Record(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Leaves before the parts are touched, so a dropped paint does not start the first part.
  if (msg == WM_PAINT && !paints_) return;
  all_.push_back({hwnd, msg, mp1, mp2});
  // Recording A, then NewPart, then B gives parts {A} and {B}. If NewPart comes before any
  // message, it makes part 0 itself and A goes there.
  if (parts_.empty()) parts_.emplace_back();
  parts_.back().push_back(all_.back());
}

void MessageLog::Clear() {
  // The paint setting survives a Clear; StartRecording sets it separately.
  all_.clear();
  parts_.clear();
}

void MessageLog::NewPart() { parts_.emplace_back(); }

std::vector<RecordedMessage> MessageLog::Only(std::initializer_list<ULONG> msgs) const {
  std::vector<RecordedMessage> out;
  for (const RecordedMessage& m : all_)
    if (std::find(msgs.begin(), msgs.end(), m.msg) != msgs.end()) out.push_back(m);
  return out;
}

std::vector<ULONG> MessageLog::MessagesTo(HWND hwnd) const {
  std::vector<ULONG> msgs;
  for (const RecordedMessage& m : all_)
    if (m.hwnd == hwnd) msgs.push_back(m.msg);
  return msgs;
}

size_t MessageLog::Count(ULONG msg) const {
  return static_cast<size_t>(std::count_if(all_.begin(), all_.end(),
                                           [&](const RecordedMessage& m) { return m.msg == msg; }));
}

size_t MessageLog::Count(HWND hwnd, ULONG msg) const {
  return static_cast<size_t>(std::count_if(all_.begin(), all_.end(), [&](const RecordedMessage& m) {
    return m.hwnd == hwnd && m.msg == msg;
  }));
}

MessageLog& Messages() {
  static MessageLog log;
  return log;
}

void StartRecording(bool paints, Answer how) {
  Messages().Clear();
  Messages().RecordPaints(paints);
  answer = std::move(how);
}

MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Recorded before it is answered, so messages sent while answering are listed after the one that
  // caused them.
  Messages().Record(hwnd, msg, mp1, mp2);
  if (answer) {
    // An optional holding 0 still counts as an answer; only an empty one falls through to
    // WinDefWindowProc.
    if (const std::optional<MRESULT> result = answer(hwnd, msg, mp1, mp2)) return *result;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

::testing::AssertionResult SameMessages(const std::vector<RecordedMessage>& actual,
                                        const std::vector<RecordedMessage>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Ends as the index of the first difference, or as the shorter length when one sequence begins
  // the other: {A, B, C} against {A, B} gives 2, and C is reported as one too many.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (at < actual.size() && at < expected.size()) {
    failure << "message " << at << " is " << actual[at] << ", expected " << expected[at];
  } else if (at < actual.size()) {
    failure << "message " << at << ", " << actual[at] << ", is one more than expected";
  } else {
    // Here expected[at] exists: the sequences differ and actual has run out, so expected must be
    // the longer.
    failure << "message " << at << ", " << expected[at] << ", is missing";
  }
  return failure << "\n  got:      " << Listed(actual) << "\n  expected: " << Listed(expected);
}

}  // namespace quvo::test
