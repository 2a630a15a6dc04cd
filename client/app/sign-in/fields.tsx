import { AlertCircle } from 'lucide-react';

import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import type { InputHTMLAttributes, ReactNode } from 'react';

import { cn } from '@/components/ui/cn';

export const INPUT_CLASS =
  'h-12 w-full rounded-xl border border-slate-200 bg-slate-50 px-4 text-[15px] text-slate-900 outline-none transition placeholder:text-slate-400 focus:border-brand focus:bg-white focus:ring-4 focus:ring-brand/15 disabled:opacity-60 dark:border-night-line dark:bg-night-raised dark:text-white dark:placeholder:text-slate-500 dark:focus:bg-night-raised';

export function Field({
  id,
  label,
  aside,
  children,
}: {
  id: string;
  label: string;
  aside?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div>
      <div className="mb-2 flex items-center justify-between">
        <label htmlFor={id} className="text-sm font-semibold text-slate-700 dark:text-slate-200">
          {label}
        </label>
        {aside}
      </div>
      {children}
    </div>
  );
}

export function TextInput(props: InputHTMLAttributes<HTMLInputElement>) {
  return <input {...props} className={cn(INPUT_CLASS, props.className)} />;
}

export function FormError({ children }: { children: ReactNode }) {
  return (
    <div
      role="alert"
      className="mb-6 flex items-start gap-3 rounded-xl border border-red-200 bg-red-50 px-4 py-3 text-sm font-medium text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
    >
      <AlertCircle className="mt-0.5 size-4 shrink-0" />
      <span>{children}</span>
    </div>
  );
}

export const EMAIL_PLACEHOLDER = 'prenom@entreprise.fr';

// The title and subtitle that open each sign-in form.
export function FormHeading({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <>
      <h1 className="text-3xl font-extrabold tracking-tight text-slate-900 dark:text-white">
        {title}
      </h1>
      <p className="mt-2 text-[15px] text-slate-500 dark:text-slate-400">{subtitle}</p>
    </>
  );
}

// The e-mail field both sign-in forms start with; it takes the focus.
export function EmailField({
  value,
  disabled,
  onChange,
}: {
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <Field id="email" label="Email">
      <TextInput
        id="email"
        type="email"
        required
        autoFocus
        autoComplete="email"
        placeholder={EMAIL_PLACEHOLDER}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}

/** The form's main button; while busy it is disabled and shows a spinner with `busyLabel`. */
export function SubmitButton({
  busy,
  disabled = false,
  label,
  busyLabel,
}: {
  busy: boolean;
  disabled?: boolean;
  label: string;
  busyLabel: string;
}) {
  return (
    <Button type="submit" size="lg" className="w-full" disabled={busy || disabled}>
      {busy ? (
        <>
          <Spinner className="size-4" />
          {busyLabel}
        </>
      ) : (
        label
      )}
    </Button>
  );
}
