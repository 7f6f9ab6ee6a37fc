/*
 * Checks how a database error becomes an HTTP answer: a table of SQLSTATE codes is mapped to
 * statuses, then one error is turned into a response whose JSON body is parsed back.
 */
#include "rest/errors.hpp"

#include <gtest/gtest.h>

TEST(Errors, StatusForSqlstate) {
  struct Case {
    const char* state;
    // Matters for 42501 (insufficient privilege), the one code listed with both values: 403 for a
    // caller with an identity, 401 for an anonymous one.
    bool anonymous;
    int status;
  };
  const Case cases[] = {
      {"23505", false, 409}, {"23503", false, 409}, {"42501", false, 403}, {"42501", true, 401},
      {"22P02", false, 400}, {"23502", false, 400}, {"23514", false, 400}, {"42703", false, 400},
      {"42P01", false, 404}, {"42883", false, 404}, {"25006", false, 405}, {"08006", false, 503},
      {"53300", false, 503}, {"P0001", false, 400}, {"XX000", false, 500}, {"40001", false, 500},
      {"", false, 500},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vq::rest::status_for_sqlstate(c.state, c.anonymous), c.status) << c.state;
}

TEST(Errors, ResponseHasPostgrestShape) {
  // The empty last member stands for an absent hint and reads back as a JSON null.
  auto r = vq::rest::error_response(
      {409, "23505", "duplicate key", std::string("Key (id)=(1) already exists."), {}});
  EXPECT_EQ(r.status, 409);
  auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body["code"], "23505");
  EXPECT_EQ(body["message"], "duplicate key");
  EXPECT_EQ(body["details"], "Key (id)=(1) already exists.");
  EXPECT_TRUE(body["hint"].is_null());
}
