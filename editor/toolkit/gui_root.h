#pragma once
// The root of a window tree: the factory that makes windows by type name, the queue
// of windows closed during a frame (deleted at the next update) and the modal list
// (the newest modal window alone gets input). The host keeps one root as the default
// for windows without a parent.

#include <map>
#include <memory>
#include <vector>

#include "editor/toolkit/window.h"

namespace base {

// Makes objects of registered classes by key; owns its function objects.
template <class Key, class Base>
class tFactory {
 public:
  template <class B>
  class tBaseFactoryFunction {
   public:
    virtual ~tBaseFactoryFunction() = default;
    virtual B* Create() const = 0;
  };
  template <class B, class T>
  class tSpecializedFactoryFunction : public tBaseFactoryFunction<B> {
   public:
    B* Create() const override { return new T(); }
  };

  // A later registration of a key replaces the earlier one.
  template <class T>
  void Register(const Key& key) {
    m_functions[key] = std::make_unique<tSpecializedFactoryFunction<Base, T>>();
  }
  Base* Create(const Key& key) const {
    auto it = m_functions.find(key);
    return it == m_functions.end() ? nullptr : it->second->Create();
  }
  bool Has(const Key& key) const { return m_functions.count(key) != 0; }
  std::vector<Key> Keys() const {
    std::vector<Key> keys;
    for (const auto& entry : m_functions) keys.push_back(entry.first);
    return keys;
  }

 private:
  std::map<Key, std::unique_ptr<tBaseFactoryFunction<Base>>> m_functions;
};

class cl_GUI : public cl_Window {
 public:
  using Factory = tFactory<String, cl_Window>;

  cl_GUI();
  ~cl_GUI() override;

  cl_GUI* GetGUI() override { return this; }
  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const InputEvent& event) override;

  // Pushed to the front of the modal list and appended as a child of the root.
  void AddModal(cl_Window* window);
  cl_Window* CreateWindow(const char* type);
  void QueueClose(cl_Window* window);

  Factory& GetFactory() { return m_factory; }
  const std::vector<cl_Window*>& GetPendingCloses() const { return m_pendingClose; }
  const std::vector<cl_Window*>& GetModals() const { return m_modals; }
  // The order in which the type names were registered (the factory map is sorted).
  const std::vector<String>& GetRegistrationOrder() const { return m_registrationOrder; }

  // The root used by windows without a parent (the host sets it).
  static cl_GUI* GetDefault();
  static void SetDefault(cl_GUI* root);
  // A dying window leaves the close queue and the modal list of every root.
  static void ForgetWindow(cl_Window* window);

 protected:
  template <class T>
  void Register(const char* type) {
    m_factory.Register<T>(String(type));
    m_registrationOrder.push_back(String(type));
  }

 private:
  Factory m_factory;
  std::vector<cl_Window*> m_pendingClose;
  std::vector<cl_Window*> m_modals;
  std::vector<String> m_registrationOrder;
};

}  // namespace base
