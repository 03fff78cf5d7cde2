// A thread's memory of what one test of a single word answered. Detection
// asks the same few hundred words of a text again and again, each rule on its
// own (is it a firm's trade word, an ordinary word, a common given name), and
// texts share most of their words; a test that reads the name lists and the
// word vectors costs several times a look-up here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/text.h"

namespace tw::detail {

// Only for a test whose answer depends on the word (or the few words of a
// value) alone: the lists and the model are fixed. Keep one per test and
// thread (`thread_local`); it starts afresh past a few thousand words, so its
// memory stays small.
template <class Answer = bool>
class WordAnswers {
 public:
  template <class Test>
  Answer get(std::u32string_view word, Test test) {
    if (auto it = answers_.find(word); it != answers_.end()) return it->second;
    // Asked before the answer is stored: a test may ask another one, or this one, of other words.
    Answer answer = test(word);
    if (answers_.size() >= BOUND) answers_.clear();
    answers_.emplace(word, answer);
    return answer;
  }

 private:
  static constexpr size_t BOUND = 4096;
  std::unordered_map<std::u32string, Answer, TextHash, std::equal_to<>> answers_;
};

}  // namespace tw::detail
