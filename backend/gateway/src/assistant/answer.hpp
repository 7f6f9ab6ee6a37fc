#pragma once
// The assistant's answer to "/ask": an HTML fragment about one conversation, built only from what the
// asker may read there. Pure, so every text in it is escaped in one place.
#include <string>
#include <vector>

namespace vq::assistant {

struct MessageLine {
  std::string sender;
  std::string content;
  std::string at;  // "2026-12-03 10:40"
};

struct TaskLine {
  std::string name;
  std::string status;
  std::string deadline;  // empty when none
};

struct ConversationSummary {
  std::string question;
  std::string title;
  long long messages = 0;
  long long people = 0;
  std::string last_at;              // empty without messages
  std::vector<MessageLine> latest;  // newest first
  long long open_tasks = 0;
  std::vector<TaskLine> tasks;  // the first open tasks
};

std::string html_escape(const std::string& text);

std::string render_answer(const ConversationSummary& summary);

}  // namespace vq::assistant
