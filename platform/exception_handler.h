// The crash reporter: one global handler object, built before the program's entry,
// that leaves a text report and "callstack.dmp" in the user folder when the program
// dies of a fault. Start-up reaches it through GetExceptionHandler, which also keeps
// the object in the program (a static library drops objects nobody references).
#pragma once

class i_ExceptionHandler {
 public:
  virtual bool Init() = 0;
  virtual bool Shutdown() = 0;
  // The report's file name inside the user folder ("crash.log" once the platform is
  // set up; until then the executable's name with the extension "RPT").
  virtual void SetReportFileName(const char* name) = 0;
  // Whether the report ends with the global variables (on after construction).
  virtual void SetReportGlobals(bool on) = 0;
  virtual ~i_ExceptionHandler() = default;
};

class cl_ExceptionHandler : public i_ExceptionHandler {
 public:
  // Installs the fault handlers, keeping the actions they replace.
  cl_ExceptionHandler();
  // Puts the replaced actions back.
  ~cl_ExceptionHandler() override;
  bool Init() override { return true; }
  bool Shutdown() override { return true; }
  void SetReportFileName(const char* name) override;
  void SetReportGlobals(bool on) override;
};

i_ExceptionHandler* GetExceptionHandler();
