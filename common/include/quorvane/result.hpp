#pragma once
// A value or the error text a caller shows: the shape every module edge returns.
#include <string>
#include <utility>
#include <variant>

namespace quorvane {

struct Failure {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_).message; }

  private:
    std::variant<T, Failure> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;

inline Status ok() { return Done{}; }
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace quorvane
