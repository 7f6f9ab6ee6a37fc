/*
 * Checks the HTML that render_answer makes from a conversation summary: that foreign text is
 * escaped, and that the Spanish wording and the length limit hold. The tests fill a summary by
 * hand and search the result for pieces that must or must not occur.
 */
#include <gtest/gtest.h>

#include "assistant/answer.hpp"

using vq::assistant::ConversationSummary;
using vq::assistant::html_escape;
using vq::assistant::render_answer;

TEST(AssistantAnswer, EscapesEveryTextItShows) {
  // Covers the five escaped characters. The & of the input becomes &amp; once, and the entities
  // written for the others are not escaped again.
  EXPECT_EQ(html_escape(R"(<b a="1">&'x')"), "&lt;b a=&quot;1&quot;&gt;&amp;&#39;x&#39;");
  ConversationSummary s;
  s.question = "<script>alert(1)</script>";
  s.title = "Equipo <Diseño>";
  s.messages = 3;
  s.people = 2;
  s.last_at = "2026-12-03 12:20 UTC";
  s.latest = {{"Ana & Co", "<img src=x onerror=y>", "2026-12-03 12:20"}};
  s.open_tasks = 1;
  s.tasks = {{"Revisar \"paleta\"", "blocked", "2026-12-20"}};
  std::string html = render_answer(s);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("Equipo &lt;Diseño&gt;"), std::string::npos);
  EXPECT_NE(html.find("Ana &amp; Co"), std::string::npos);
  EXPECT_NE(html.find("3 mensajes de 2 personas"), std::string::npos);
  // The stored status "blocked" has to appear as a Spanish word, next to the due date.
  EXPECT_NE(html.find("Revisar &quot;paleta&quot; — bloqueada, vence el 2026-12-20"), std::string::npos);
}

TEST(AssistantAnswer, SaysSoWhenThereIsNothingAndCutsLongMessages) {
  ConversationSummary empty;
  empty.title = "Nueva";
  std::string html = render_answer(empty);
  EXPECT_NE(html.find("Todavía no hay mensajes."), std::string::npos);
  EXPECT_NE(html.find("No hay tareas abiertas."), std::string::npos);

  ConversationSummary one;
  one.messages = 1;
  one.people = 1;
  // The text has 151 characters, so it must be cut; the checks below expect exactly 140 of them
  // and then an ellipsis.
  one.latest = {{"Ana", std::string(150, 'x') + "ñ", "2026-12-03 12:20"}};
  html = render_answer(one);
  // A count of one takes the singular, for messages and people alike.
  EXPECT_NE(html.find("1 mensaje de 1 persona"), std::string::npos);
  EXPECT_NE(html.find(std::string(140, 'x') + "…"), std::string::npos);
  EXPECT_EQ(html.find(std::string(141, 'x')), std::string::npos);
}
