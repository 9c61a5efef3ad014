#pragma once
// Tasks that call a member function of an object when the scheduler runs them: without
// arguments, or with one string argument of which the task keeps its own copy.

#include <string>

#include "foundation/task_scheduler.h"

namespace base {

template <class Object, class Method = void (Object::*)()>
class tGenericTask_MethodCall : public i_Task {
 public:
  tGenericTask_MethodCall(Object* object, Method method) : m_object(object), m_method(method) {}
  void Execute() override {
    if (m_object && m_method) (m_object->*m_method)();
  }

 private:
  Object* m_object;
  Method m_method;
};

template <class Object, class Method = void (Object::*)(const char*), class Argument = std::string>
class tGenericTask_MethodCall_1Arg : public i_Task {
 public:
  tGenericTask_MethodCall_1Arg(Object* object, Method method, const char* argument)
      : m_object(object), m_method(method), m_argument(argument ? argument : "") {}
  void Execute() override {
    if (m_object && m_method) (m_object->*m_method)(m_argument.c_str());
  }
  const Argument& GetArgument() const { return m_argument; }

 private:
  Object* m_object;
  Method m_method;
  Argument m_argument;
};

}  // namespace base
