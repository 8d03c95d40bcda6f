// Messages as window procedures get them, recorded Wine-style for tables of
// expected sequences: one log with the procedure that records into it, and
// the comparison that says where a sequence parts from the one expected.
#pragma once

#include <gtest/gtest.h>
#include <pmwin.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

namespace quvo::test {

// A message a window procedure got.
struct RecordedMessage {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  bool operator==(const RecordedMessage&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RecordedMessage& m);

class MessageLog {
 public:
  // Paints are left out unless asked for: they come whenever a loop is idle.
  void Record(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  void RecordPaints(bool paints) { paints_ = paints; }
  void Clear();
  // Starts a part of its own: what is recorded from now on is also in the
  // last part (the first part starts with the first message).
  void NewPart();

  const std::vector<RecordedMessage>& all() const { return all_; }
  bool empty() const { return all_.empty(); }
  size_t PartCount() const { return parts_.size(); }
  const std::vector<RecordedMessage>& Part(size_t index) const { return parts_.at(index); }

  // The messages of these kinds, in order.
  std::vector<RecordedMessage> Only(std::initializer_list<ULONG> msgs) const;
  // The kinds of message one window got, in order.
  std::vector<ULONG> MessagesTo(HWND hwnd) const;
  size_t Count(ULONG msg) const;
  size_t Count(HWND hwnd, ULONG msg) const;

 private:
  bool paints_ = false;
  std::vector<RecordedMessage> all_;
  std::vector<std::vector<RecordedMessage>> parts_;
};

// The log RecordingProc writes to.
MessageLog& Messages();

// How RecordingProc answers a message it has recorded: with a result, or
// with none for WinDefWindowProc's.
using Answer = std::function<std::optional<MRESULT>(HWND, ULONG, MPARAM, MPARAM)>;
// Empties Messages(), says whether it keeps paints, and sets the answers.
void StartRecording(bool paints = false, Answer answer = nullptr);
// A window procedure for the tests' own classes: every message goes into
// Messages(), then is answered.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The same messages in the same order; otherwise where the two part, and
// both sequences whole.
::testing::AssertionResult SameMessages(const std::vector<RecordedMessage>& actual,
                                        const std::vector<RecordedMessage>& expected);

}  // namespace quvo::test
