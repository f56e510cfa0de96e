#pragma once

#include "results/LogTableData.h"
#include "results/TableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The Log tab: the log table, and the chores for the table, the measurements results
    file, the application log and the folder that holds them. Every finished measurement
    is recorded here, in the table and in the results file.
*/
class LogTab : public juce::Component,
               public juce::Button::Listener
{
public:
    LogTab();
    ~LogTab() override = default;

    /** Adds a row to the table (which saves its archive) and a line to the results file. */
    void logNewResult (VeqResult result);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::File getResultsFile() const;

    /** Opens a file or folder in the desktop's default application; tests replace it. */
    std::function<void (const juce::File&)> openInDesktop = [] (const juce::File& f)
    { f.startAsProcess(); };

    LogTableData tableData;
    std::unique_ptr<juce::FileLogger> resultsLogger;
    std::unique_ptr<TableComponent> logTable;
    std::unique_ptr<juce::GroupComponent> logTableGroup, logFolderGroup, applicationLogGroup, resultsFileGroup;
    std::unique_ptr<juce::TextButton> copyTableButton, openResultsFileButton, openFolderButton, clearResultsFileButton,
        clearTableButton, openApplicationLogButton, clearApplicationLogButton, defaultsButton;

private:
    /** Asks before a destructive action; true for OK. */
    static bool confirm (const juce::String& title, const juce::String& message);

    void open (const juce::File& fileOrFolder) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogTab)
};
