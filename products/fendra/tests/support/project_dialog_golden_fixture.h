#pragma once
// A golden test of a project's dialogs: a projects manager over a local store in a temporary folder with one
// new project, "Depot North" with the password "Old#Pass1", whose key file is still to be written.

#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support::fendra {

// The interface language of a golden and the suffix of its file name.
struct LanguageGoldenCase {
    const char* language;
    const char* suffix;
};

class ProjectDialogGoldenTest : public ManagedViewGoldenTest,
                                public ::testing::WithParamInterface<LanguageGoldenCase> {
protected:
    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        manager_ = std::make_unique<ProjectsManagerImpl>(env.services());
        (void)manager_->initialize();
        project = manager_->createProject(0);
        project::copyText(project->info_.label, u"Depot North");
        project::copyText(project->password, "Old#Pass1");
        project->keyFileOutdated = 1;
    }
    void TearDown() override {
        project.reset();
        manager_.reset();
        ManagedViewGoldenTest::TearDown();
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }

    StorageEnvironment env;
    std::unique_ptr<ProjectsManagerImpl> manager_;
    std::unique_ptr<project::Project> project;
};

} // namespace testing_support::fendra
