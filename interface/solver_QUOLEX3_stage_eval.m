% solver_QUOLEX3_stage_eval  One stage of the solver's model.
%
%   [COST, GRADIENT, DYNAMICS, DYNAMICS_JACOBIAN, INEQUALITIES, ...
%    INEQUALITIES_JACOBIAN] = solver_QUOLEX3_stage_eval(K, Z, P)
%
%   Evaluates stage K (0 ... 9, as the solver numbers them) of the model at
%   the stage vector Z (17 x 1: 1-8 slacks, 9-11 inputs, 12-17 states) with
%   the stage parameters P (5 x 1), through the solver's own stage callback:
%   the same values, bit for bit, as the solver computes with.
%
%   COST is the stage cost, GRADIENT its gradient (17 x 1). DYNAMICS (6 x 1)
%   is the next state after one explicit Euler step of 0.02 s, DYNAMICS_JACOBIAN
%   (6 x 17) its derivative; both are [] for stage 9, which has no dynamics.
%   INEQUALITIES (16 x 1) are the values of the stage's inequalities,
%   INEQUALITIES_JACOBIAN (16 x 17) their derivative. Only structural
%   nonzeros of the Jacobians are nonzero.
%
%   Example: the next state of a stage vector z under parameters p.
%     [~, ~, next] = solver_QUOLEX3_stage_eval(0, z, p);

% SPDX-License-Identifier: BSD-2-Clause
