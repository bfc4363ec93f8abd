/*
 * Turns the checked rows of the host's file list into converter tasks, one for each row that
 * passes every check, and records why each other checked row was skipped. For each row, BuildBatch
 * checks for an existing output, probes the source, claims an output name, then builds the input
 * and output options and adds the task. The plan's TaskRows, Outputs and Claims are pushed
 * together, and RowOfTask and SettleOutput look them up by the task index a converter report
 * carries. SettleOutput later commits or abandons each claim when its task ends.
 */
#include "BatchPlan.h"

#include "BatchSummary.h"
#include "FilesRecord.h"
#include "MainSettings.h"
#include "OutputNaming.h"
#include "ProfileFile.h"
#include "StreamChoices.h"

#include <filesystem>
#include <memory>

namespace tarnel {

// Gives -1 for a negative index or one past the planned tasks, e.g. task 3 of a plan with three
// tasks.
int32_t TBatchPlan::RowOfTask(int32_t task) const {
    return task >= 0 && static_cast<size_t>(task) < TaskRows.size() ? TaskRows[static_cast<size_t>(task)]
                                                                    : -1;
}

// Maps the setting 0 to 3 onto idle, normal, lower and lowest thread priority; any other value
// leaves the converter's priority as it is.
void ApplyPrioritySetting(TCustomFFConverter& converter, int32_t priority) {
    switch (priority) {
    case 0:
        converter.SetThreadPriority(tpIdle);
        break;
    case 1:
        converter.SetThreadPriority(tpNormal);
        break;
    case 2:
        converter.SetThreadPriority(tpLower);
        break;
    case 3:
        converter.SetThreadPriority(tpLowest);
        break;
    default:
        break;
    }
}

namespace {

// Claims the output of `source`; false with the reason when it cannot be written.
bool ClaimOutput(const std::string& source, const std::string& extension, TMappingContext& context,
                 const std::vector<std::string>& reserved, TOutputClaim& claim, std::string& refusal) {
    const std::string base = OutputBase(source, context.Settings, context.Services);
    std::string error;
    // Exists and Taken get a refusal built here, while Failed breaks out of the switch and passes
    // on the error text ClaimOutputName gave.
    switch (ClaimOutputName(base, extension, context.KeepNames, reserved, claim, error)) {
    case TClaimResult::Claimed:
        return true;
    case TClaimResult::Exists:
        refusal = "its output " + base + extension + " exists already and is not overwritten";
        return false;
    case TClaimResult::Taken:
        refusal = "its output " + base + extension + " exists already (another conversion is writing it)";
        return false;
    case TClaimResult::Failed:
        break;
    }
    refusal = error;
    return false;
}

} // namespace

TBatchPlan BuildBatch(TCustomFFConverter& converter, const std::vector<TBatchRow>& rows, int32_t code,
                      TMappingContext& context) {
    TBatchPlan plan;
    // Tasks left on the converter from an earlier batch are cleared before any row is added.
    converter.ClearTasks();
    TAVProbe& probe = converter.Probe();
    for (const TBatchRow& row : rows) {
        // Unchecked rows neither become tasks nor appear among the skips.
        if (!row.Checked)
            continue;
        TlvFilesRecord& record = *row.Record;
        // Only the first name the output would take is tested; when that file exists the row is
        // skipped as done, the trailing true marking the skip as an existing output.
        if (context.SkipExisting) {
            const std::string done =
                FirstOutputName(OutputBase(record.SourceFile, context.Settings, context.Services),
                                "." + context.Profiles.FileExt(code), context.KeepNames);
            if (std::filesystem::exists(done)) {
                plan.Skipped.push_back(
                    {row.Index, record.SourceFile,
                     FileReason(record.SourceFile, "its output " + done + " exists already"), true});
                continue;
            }
        }
        TInputOptions input;
        InitInputOptions(input);
        input.FileName = record.SourceFile;
        // A source the probe cannot open is skipped with the probe's own error, and there is
        // nothing to close yet.
        if (!probe.Open(input.FileName)) {
            plan.Skipped.push_back({row.Index, record.SourceFile,
                                    FileFailure(record.SourceFile, "could not be read", probe.LastError())});
            continue;
        }
        input.ForceFormat = probe.ForcedFormat();
        // A negative TrimStart means no trim, so the input's start time stays at its default.
        if (record.TrimStart >= 0)
            input.StartTime = record.TrimStart;
        const std::string extension = "." + context.Profiles.FileExt(code);
        auto claim = std::make_shared<TOutputClaim>();
        std::string refusal;
        // The outputs already planned in this batch are passed as reserved names, so a later row
        // is checked against the names claimed by earlier ones.
        if (!ClaimOutput(probe.FileName(), extension, context, plan.Outputs, *claim, refusal)) {
            // Every skip after a successful open closes the probe first.
            probe.Close();
            plan.Skipped.push_back({row.Index, record.SourceFile, FileReason(record.SourceFile, refusal)});
            continue;
        }
        // The final name is kept for the plan while the converter writes to the claim's partial
        // file.
        const std::string destination = claim->Output();
        record.Zoom = context.Settings.ProfileZoom(code);

        TOutputOptions output;
        InitOutputOptions(output);
        output.FileName = claim->Partial();
        // Crop margins are copied only when at least one is positive; otherwise the defaults from
        // InitOutputOptions stay.
        if (record.CropTop > 0 || record.CropLeft > 0 || record.CropBottom > 0 || record.CropRight > 0) {
            output.CropTop = record.CropTop;
            output.CropBottom = record.CropBottom;
            output.CropLeft = record.CropLeft;
            output.CropRight = record.CropRight;
        }
        // A TrimLength of 0 or less leaves the duration unset, so the whole source is converted.
        if (record.TrimLength > 0)
            output.Duration = record.TrimLength;
        output.LoudnessTarget = context.Settings.Loudness(code);
        output.MeasureQuality = context.Settings.MeasureQuality();
        try {
            // BuildTaskOptions may refuse the source by throwing TSourceRefused, which becomes a
            // skip carrying its text.
            BuildTaskOptions(record, code, output, TSourceFacts::FromProbe(probe), input, context);
        } catch (const TSourceRefused& refused) {
            probe.Close();
            plan.Skipped.push_back(
                {row.Index, record.SourceFile, FileReason(record.SourceFile, refused.what())});
            continue;
        }
        // The probe is closed before the task is added, so none of the later skips has to close
        // it.
        probe.Close();

        const int task = converter.AddTask(input.FileName, &input);
        // A negative task index means the converter could not open the source.
        if (task < 0) {
            plan.Skipped.push_back({row.Index, record.SourceFile,
                                    FileFailure(record.SourceFile, "could not be opened for conversion",
                                                converter.LastError())});
            continue;
        }
        output.CustomHook = record.NeedsFrameHook();
        // When the output cannot be set up the half-built task is removed again, so no task is
        // left without an output.
        if (!converter.SetOutputFile(task, claim->Partial(), &output)) {
            plan.Skipped.push_back(
                {row.Index, record.SourceFile,
                 FileFailure(record.SourceFile, "its output could not be set up", converter.LastError())});
            converter.RemoveTask(task);
            continue;
        }
        // The three lists grow only for a fully set-up task, which keeps them the same length and
        // in task order.
        plan.TaskRows.push_back(row.Index);
        plan.Outputs.push_back(destination);
        plan.Claims.push_back(std::move(claim));
    }
    return plan;
}

// Commits the claim of a finished, unfailed task and returns empty, or the commit's error text. A
// stopped or failed task's claim is abandoned. An index outside the claims, such as -1, returns
// empty.
std::string SettleOutput(TBatchPlan& plan, const TTerminateInfo& info) {
    if (info.TaskIndex < 0 || static_cast<size_t>(info.TaskIndex) >= plan.Claims.size())
        return {};
    TOutputClaim& claim = *plan.Claims[static_cast<size_t>(info.TaskIndex)];
    if (!info.Finished || info.Failed) {
        claim.Abandon();
        return {};
    }
    std::string error;
    return claim.Commit(error) ? std::string() : error;
}

// Joins the skip reasons one to a line, e.g. two skips give "a\nb"; empty when nothing was
// skipped.
std::string SkippedFilesText(const TBatchPlan& plan) {
    std::string text;
    for (const TBatchSkip& skip : plan.Skipped)
        text += (text.empty() ? "" : "\n") + skip.Reason;
    return text;
}

} // namespace tarnel
