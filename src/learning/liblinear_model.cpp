/*
 * Hands training, prediction and release to LIBLINEAR's C functions, so that a trained model lives
 * in one shared owner and is freed through the library.
 */
#include "learning/liblinear_model.h"

#include "zones/exceptions.h"

#include <linear.h>

namespace learning {

namespace {

void quiet(const char*) {}

}  // namespace

std::shared_ptr<ModelWrapper> ModelWrapper::train(const problem& data, const parameter& settings)
{
    set_print_string_function(&quiet);
    // The library's trainer does not validate its settings itself; check_parameter returns null
    // when it accepts them.
    if (const char* refused = check_parameter(&data, &settings)) throw RuntimeException("%s", refused);
    return std::make_shared<ModelWrapper>(::train(&data, &settings));
}

ModelWrapper::~ModelWrapper() { free_and_destroy_model(&model_); }

int ModelWrapper::classes() const { return model_->nr_class; }

const int* ModelWrapper::labels() const { return model_->label; }

void ModelWrapper::predictProbability(const feature_node* x, double* prob) const
{
    predict_probability(model_, x, prob);
}

}  // namespace learning
