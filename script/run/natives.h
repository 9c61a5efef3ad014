// Binding of native functions: an ordinary function with a signature built from int,
// float, bool, const char*, CSS::Var*, CSS::t_Interface&, pointers to script object
// classes and CSS::Var by value is wrapped in an adapter that converts the arguments of
// one script call, calls it and turns its result into a script value.
//
// Arguments are converted last first. A missing argument becomes the parameter's zero
// value silently (object parameters report it); one that does not convert is reported
// ("invalid parameter %d: found %s / expected %s") and becomes the zero value; the
// function is called in every case. An object of the wrong class arrives as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/var.h"
#include "script/run/var_string.h"

namespace CSS {

// Composes the mismatch text for parameter `index` (0-based) and reports it as a
// script error at the calling position. Returns the text (for tests).
std::string ReportArgMismatch(const t_Interface& call, int32_t index, const Var* found, const char* expected);

// A script error at the native's calling position: "file(line) : message".
void ReportCallError(const t_Interface& call, const char* message);
// The source line of the instruction that made the call.
int32_t CallLine(const t_Interface& call);

// The object of class T (or a class derived from it) held by the argument, else null.
// A missing or non-object argument is reported with the expected text
// "VarExtension*"; a vanished object or one of another class is not.
template <class T>
T* GetExtensionArg(const t_Interface& call, int32_t index, const Var* arg) {
  if (!arg || !arg->IsExtension()) {
    ReportArgMismatch(call, index, arg, "VarExtension*");
    return nullptr;
  }
  VarExtension* object = arg->GetExtension();
  if (!object) return nullptr;
  return static_cast<T*>(VarExtension::IsKindOf(object, &T::s_Class));
}

namespace detail {

// How one parameter type is filled from one argument.
template <class T>
struct ArgConv;

template <class P>
constexpr bool kNumberParam = std::is_same_v<P, int> || std::is_same_v<P, float> || std::is_same_v<P, bool>;

// An int, float or bool parameter's value from a cell, as the value converts (a text
// gives an int but no float); false when it does not convert.
template <class P>
[[gnu::always_inline]] inline bool NumberOf(const Var& cell, P& out) {
  if constexpr (std::is_same_v<P, int>) {
    if (cell.Kind() == kInt) [[likely]] {
      out = cell.IntPayload();
      return true;
    }
    return cell.ToInt(out);
  } else if constexpr (std::is_same_v<P, float>) {
    if (cell.Kind() == kFloat) [[likely]] {
      out = cell.FloatPayload();
      return true;
    }
    if (cell.Kind() == kInt) {
      out = static_cast<float>(cell.IntPayload());
      return true;
    }
    return cell.ToFloat(out);
  } else {
    return cell.ToBool(out);
  }
}

template <class P>
requires kNumberParam<P>
struct ArgConv<P> {
  using Store = P;
  static Store Get(const t_Interface& call, int32_t i) {
    const Var* arg = call.GetArg(i);
    P out{};
    if (!arg) return P{};
    if (NumberOf(*arg, out)) [[likely]]
      return out;
    ReportArgMismatch(call, i, arg,
                      std::is_same_v<P, int>     ? "int"
                      : std::is_same_v<P, float> ? "float"
                                                 : "bool");
    return P{};
  }
  static P Pass(Store s) { return s; }
};

template <>
struct ArgConv<const char*> {
  using Store = const char*;
  static Store Get(const t_Interface& call, int32_t i) {
    const Var* arg = call.GetArg(i);
    if (!arg) return nullptr;
    const char* text = arg->GetCString();
    if (!text) ReportArgMismatch(call, i, arg, "string");
    return text;
  }
  static const char* Pass(Store s) { return s; }
};

template <>
struct ArgConv<Var*> {
  using Store = Var*;
  static Store Get(const t_Interface& call, int32_t i) { return call.GetArg(i); }
  static Var* Pass(Store s) { return s; }
};

template <>
struct ArgConv<t_Interface&> {
  using Store = t_Interface*;
  static Store Get(const t_Interface& call, int32_t) { return const_cast<t_Interface*>(&call); }
  static t_Interface& Pass(Store s) { return *s; }
};

// Script object classes (Thread, BinCode, the GUI's widgets, ...).
template <class T>
struct ArgConv<T*> {
  using Class = std::remove_const_t<T>;
  static_assert(std::is_base_of_v<VarExtension, Class>, "native parameter of an unsupported type");
  using Store = Class*;
  static Store Get(const t_Interface& call, int32_t i) {
    return GetExtensionArg<Class>(call, i, call.GetArg(i));
  }
  static T* Pass(Store s) { return s; }
};

}  // namespace detail

// A native's text result, which becomes a new string holding a copy of it: text that
// lives on after the native returned (an argument's, a name of the pool) as `data` and
// `size`, or a text of its own; or nil.
struct TextResult {
  enum Form : uint8_t { kView, kOwn, kNil };
  Form form = kView;
  const char* data = "";
  size_t size = 0;
  std::string own;

  TextResult() = default;  // ""
  TextResult(const char* text, size_t length) : data(text), size(length) {}
  explicit TextResult(std::string&& text) : form(kOwn), own(std::move(text)) {}
  static TextResult Nil() {
    TextResult none;
    none.form = kNil;
    return none;
  }
};

namespace detail {

// How a result becomes the call's value.
inline void SetResult(Var& out, bool v) { out.SetBool(v); }
inline void SetResult(Var& out, int v) { out.SetInt(v); }
inline void SetResult(Var& out, float v) { out.SetFloat(v); }
inline void SetResult(Var& out, const char* v) { out.SetExtension(new VarString(v ? v : "")); }
inline void SetResult(Var& out, const Var& v) { out.Assign(v); }
// A value made for the result moves into it.
inline void SetResult(Var& out, Var&& v) { out.Take(v); }
// Stored at once, without a value made first and then moved in.
inline void SetResult(Var& out, TextResult&& v) {
  switch (v.form) {
    case TextResult::kView:
      out.SetExtension(new VarString(v.data, v.size));
      break;
    case TextResult::kOwn:
      out.SetExtension(new VarString(std::move(v.own)));
      break;
    case TextResult::kNil:
      out.Reset();
      break;
  }
}
inline void SetResult(Var& out, const BinCode* v) {
  if (v)
    out.SetExtension(const_cast<BinCode*>(v));
  else
    out.Reset();
}
inline void SetResult(Var& out, BinCode* v) { SetResult(out, static_cast<const BinCode*>(v)); }

// The abstract native: Call fills the result from the call's arguments.
class function_adapter_base : public NativeFunction {};

template <class F>
class function_adapter;

template <class R, class... A>
class function_adapter<R (*)(A...)> : public function_adapter_base {
 public:
  using Function = R (*)(A...);
  explicit function_adapter(Function function) : m_Function(function) {}

  void Call(t_Interface& call, Var& result) override { Run(call, result, std::index_sequence_for<A...>{}); }

  // Every parameter is filled through GetArg, save a t_Interface& one (which hands the
  // whole call to the function).
  bool ReadsArgCellsOnly() const override { return !(std::is_same_v<A, t_Interface&> || ...); }

  // Int, float and bool values convert to such parameters as Call converts them, with
  // nothing to report; a missing one is the zero value, extra ones are not looked at.
  bool CallWithNumbers(const NumberArg* args, int32_t argc, Var& result) override {
    if constexpr (kValuesOnly) {
      if (argc == static_cast<int32_t>(sizeof...(A))) [[likely]]
        RunNumbers(args, static_cast<int32_t>(sizeof...(A)), result, std::index_sequence_for<A...>{});
      else
        RunNumbers(args, argc, result, std::index_sequence_for<A...>{});
      return true;
    } else {
      return false;
    }
  }

 private:
  static constexpr bool kValuesOnly = (kNumberParam<A> && ...);

  // Calls the function and stores what it returns (nil for a void function).
  template <class... P>
  [[gnu::always_inline]] void Invoke(Var& result, P&&... args) {
    if constexpr (std::is_void_v<R>) {
      m_Function(std::forward<P>(args)...);
      result.Reset();
    } else {
      SetResult(result, m_Function(std::forward<P>(args)...));
    }
  }
  template <class P>
  static P FromCell(const Var* cell) {
    P out{};
    return NumberOf(*cell, out) ? out : P{};
  }
  // (`argc` a constant where every parameter has its argument: the checks go)
  template <size_t... I>
  [[gnu::always_inline]] void RunNumbers(const NumberArg* args, int32_t argc, Var& result,
                                         std::index_sequence<I...>) {
    Invoke(result, FromNumber<A>(static_cast<int32_t>(I) < argc ? args + I : nullptr)...);
  }
  // As Call converts the cell holding the value: the common kinds at once, the others
  // through the value's cell (made for a computed value).
  template <class P>
  [[gnu::always_inline]] static P FromNumber(const NumberArg* arg) {
    if (!arg) return P{};
    if constexpr (std::is_same_v<P, int>) {
      if (arg->kind == kInt) [[likely]]
        return arg->i;
    } else if constexpr (std::is_same_v<P, float>) {
      if (arg->kind == kFloat) [[likely]]
        return arg->f;
      if (arg->kind == kInt) return static_cast<float>(arg->i);
    }
    return FromOtherNumber<P>(*arg);
  }
  template <class P>
  [[gnu::noinline]] static P FromOtherNumber(const NumberArg& number) {
    if (number.cell) return FromCell<P>(number.cell);
    Var cell;
    if (number.kind == kInt)
      cell.SetInt(number.i);
    else if (number.kind == kFloat)
      cell.SetFloat(number.f);
    else
      cell.SetBool(number.i != 0);
    cell.SetAuto(true);
    return FromCell<P>(&cell);
  }
  template <size_t... I>
  void Run(t_Interface& call, Var& result, std::index_sequence<I...>) {
    constexpr size_t n = sizeof...(A);
    std::tuple<typename ArgConv<A>::Store...> stored;
    // The last parameter first, so the reports of one call run from the last to the first.
    if constexpr (n > 0) {
      (Fill<n - 1 - I>(call, stored), ...);
    }
    Invoke(result, ArgConv<A>::Pass(std::get<I>(stored))...);
  }
  template <size_t K, class Tuple>
  static void Fill(const t_Interface& call, Tuple& stored) {
    using P = std::tuple_element_t<K, std::tuple<A...>>;
    std::get<K>(stored) = ArgConv<P>::Get(call, static_cast<int32_t>(K));
  }

  Function m_Function;
};

}  // namespace detail

// Binds `function` under the script name; a later binding of the name wins.
template <class R, class... A>
bool RegisterFunction(Context& context, const char* name, R (*function)(A...)) {
  return context.BindFunction(name, new detail::function_adapter<R (*)(A...)>(function));
}

}  // namespace CSS
